#pragma once
// Running the built standalone application as a separate process, the way a
// player starts it, and watching its window from outside.
#include "ScreenGrab.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace hosteditor
{
// The settings file the application reads at start and writes at quit.
inline juce::File standaloneSettingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("QV-Calvetra.settings");
}

// A program started with this process's environment, its output in a log.
inline pid_t startProgram (const juce::StringArray& command, const juce::File& log)
{
    // Everything the child needs is made before the fork: it only opens and execs.
    std::vector<const char*> args;
    for (const auto& part : command)
        args.push_back (part.toRawUTF8());
    args.push_back (nullptr);
    const auto logPath = log.getFullPathName();
    const char* logName = logPath.toRawUTF8();

    const pid_t pid = fork();
    if (pid == 0)
    {
        const int out = ::open (logName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0)
        {
            dup2 (out, STDOUT_FILENO);
            dup2 (out, STDERR_FILENO);
        }
        execv (args[0], const_cast<char* const*> (args.data()));
        _exit (127);
    }
    return pid;
}

// The grabbed window as a PNG, to look at.
inline void snapshot (const std::vector<std::uint32_t>& pixels, const TopWindow& window, const juce::File& file)
{
    juce::Image image (juce::Image::RGB, window.width, window.height, false);
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            image.setPixelAt (x, y, juce::Colour (pixels[static_cast<size_t> (y * window.width + x)]));
    juce::FileOutputStream out (file);
    if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// Waits for the event, checking every 20 ms, for at most limitMs (generous:
// a loaded machine is slow, and the limit only stops a hang).
template <typename Condition>
bool waitFor (Condition condition, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}
} // namespace hosteditor
