// The host editor suite's X helpers (a private Xvfb per process, the
// window-manager atoms) built into this suite too.
#include "host_editor/ScreenGrab.cpp"
