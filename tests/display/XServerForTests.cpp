// The X helpers of the host editor suite (window-manager atoms on a bare X
// server, screen grabs) built into this suite too.
#include "host_editor/ScreenGrab.cpp"
