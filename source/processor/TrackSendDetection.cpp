#include "processor/CalvetraProcessor.h"

namespace
{
// Substrings of a lower-cased track name that mark an auxiliary, send, return or effects bus.
constexpr const char* sendKeywords[] = { "aux", "rev", "verb", "riverb", "delay", "dly", "echo",
                                         "send", "mandata", "fx", "return", "ritorno", "bus" };

bool looksLikeSendTrack (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    for (auto* keyword : sendKeywords)
        if (lower.contains (keyword))
            return true;
    return false;
}
} // namespace

void CalvetraProcessor::updateTrackProperties (const TrackProperties& properties)
{
    const auto name = properties.name;
    if (sendModeLocked.load() || trackNameSeen.load() || name.isEmpty())
        return;
    trackNameSeen.store (true);
    if (! looksLikeSendTrack (name))
        return;

    // Deferred so the parameter change happens in a later turn of the message loop;
    // a restore or a user choice that lands in between wins.
    juce::MessageManager::callAsync ([this, flag = alive]
    {
        if (! flag->load() || sendModeLocked.load())
            return;
        if (auto* p = apvts.getParameter ("wet100"))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (1.0f);
            p->endChangeGesture();
        }
    });
}
