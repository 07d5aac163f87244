/*
 * Turns TIME into milliseconds or a short label, as a note division at the stored host tempo when
 * SYNC is above 0.5 and as a free time otherwise.
 */
#include "processor/CalvetraProcessor.h"

#include "shared/DelayTime.h"
#include "shared/Divisions.h"

float CalvetraProcessor::currentDelayMs() const
{
    const float time = raw (pTime);
    if (raw (pSync) > 0.5f)
        return cv::syncedTimeMs (cv::divisionIndex (time), hostBpm.load());
    return cv::freeTimeMs (time);
}

juce::String CalvetraProcessor::timeText() const
{
    const float time = raw (pTime);
    if (raw (pSync) > 0.5f)
        return cv::division (cv::divisionIndex (time)).label;

    const float ms = currentDelayMs();
    if (ms < 1000.0f)
        return juce::String (cv::nearestInt (ms)) + " ms";
    return juce::String (ms / 1000.0f, 2) + " s";
}

void CalvetraProcessor::captureHostTempo()
{
    // A missing play head, position or tempo, or a refused value, leaves hostBpm at its last
    // accepted figure.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                if (cv::isAcceptedHostTempo (*bpm))
                    hostBpm.store (*bpm);
}
