#pragma once

// Nothing in these tools opens a window, but hosting a plug-in (or starting
// JUCE's GUI support) connects to an X server, to ":0.0" when DISPLAY is unset;
// one there that goes away (another program's short-lived server) ends the run
// with an X I/O error. Without a display of its own, a tool is given one that
// cannot be reached, and runs with no X server at all. Call before JUCE starts.

#include <cstdlib>

namespace toolcli
{
inline void keepOffStrayDisplays()
{
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == '\0')
        setenv ("DISPLAY", ":none", 1);
}
} // namespace toolcli
