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
} // namespace testsupport
