#pragma once
#include <cstdint>
#include <vector>

namespace hosteditor
{
// Pixels of a rectangle of the X screen named by $DISPLAY, as 0xAARRGGBB rows
// (alpha 0xff). Reads the screen itself, so it sees what any window painted,
// including a plug-in's own embedded window. False when there is no X server.
bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);

// JUCE 7 looks up WM_PROTOCOLS and the _NET_WM atoms without creating them, and
// a bare X server with no window manager has never had them created: its first
// window then fails with BadAtom. This creates them, as any window manager
// would have. Runs by itself before main when $DISPLAY is set.
bool createWindowManagerAtoms();
} // namespace hosteditor
