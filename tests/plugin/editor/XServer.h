#pragma once
#include "support/ScreenGrab.h"

#include <cstdlib>
#include <dlfcn.h>

namespace editortest
{
// Gives the process an X server of its own (tests running side by side would
// otherwise take the keyboard focus from each other's dialogs) and readies it,
// a bare Xvfb with no window manager, for the framework's windows.
// Without a window manager the window-manager atoms do not exist yet and the
// framework, which looks them up without creating them, would set properties
// on atom 0; a plug-in's framework also leaves X error handling to its host.
// So: create those atoms, and handle X errors the way a host does (ignore them).
// Returns whether a display is there at all.
inline bool prepareXServer()
{
    if (! hosteditor::usePrivateXServer())
        return false;
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        return false;

    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    using CloseDisplay = int (*) (void*);
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler"));
    if (openDisplay == nullptr || internAtom == nullptr || closeDisplay == nullptr || setErrorHandler == nullptr)
        return false;

    if (void* display = openDisplay (name))
    {
        for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                                  "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                  "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE" })
            internAtom (display, atom, 0);
        closeDisplay (display);  // flushes the requests; atoms live as long as the server
    }
    else
    {
        return false;
    }

    setErrorHandler ([] (void*, void*) { return 0; });
    return true;
}
} // namespace editortest
