#pragma once
#include <juce_events/juce_events.h>
#include <functional>

namespace testsupport
{
// Runs the message loop of the calling (message) thread for a while, or until
// the condition holds. Returns whether it held.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (condition && condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return condition ? condition() : true;
}

inline void pumpFor (int ms) { pumpUntil (nullptr, ms); }

// Runs the message loop until something that must happen has happened: a window
// appears or paints, a background load ends. The wait ends on the event, however
// long a loaded machine takes; the bound only turns a fault into a failed check,
// with its message, well before ctest's own timeout (600 s) ends the test.
inline constexpr int eventBoundMs = 120000;
inline bool waitFor (const std::function<bool()>& condition) { return pumpUntil (condition, eventBoundMs); }
} // namespace testsupport
