#pragma once
#include <cstdint>
#include <vector>

namespace hosteditor
{
// Pixels of a rectangle of the X screen named by $DISPLAY, as 0xAARRGGBB rows
// (alpha 0xff). Reads the screen itself, so it sees what any window painted,
// including a plug-in's own embedded window. False when there is no X server.
bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);

// Gives this test process an X server of its own (a fresh Xvfb, ended with the
// process) and points $DISPLAY at it, so that tests running side by side never
// steal each other's focus or cover each other's windows. Call before the first
// window is made. Without $DISPLAY it does nothing and returns false (the test
// skips); if no Xvfb can be started it keeps the shared display.
bool usePrivateXServer();

// JUCE 7 looks up WM_PROTOCOLS and the _NET_WM atoms without creating them, and
// a bare X server with no window manager has never had them created: its first
// window then fails with BadAtom. This creates them, as a window manager would.
bool createWindowManagerAtoms();

// Xlib's default error handler ends the process; a plug-in's framework leaves X
// errors to its host, and hosts ignore them. This does as a host does, for good.
void ignoreXErrors();

// A top-level window of the X screen as another client sees it.
struct TopWindow
{
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The first mapped top-level window whose title is exactly title; false when none.
bool findTopWindow (const char* title, TopWindow& found);

// A plain mapped top-level window of the given size, as a host makes to embed a
// plug-in's editor in; its X id, or 0 when there is no X server.
unsigned long createHostWindow (int width, int height);

// Asks a window to close the way a window manager's close button does (a
// WM_DELETE_WINDOW message). False when there is no X server.
bool requestClose (unsigned long window);
} // namespace hosteditor
