/*
 * Moves the delay time between tempo-synced and free running by writing the sync and time
 * parameters. Both routes end by marking knob 0 as touched, so the read-out shows the new time.
 */
#include "editor/CalvetraEditor.h"

#include "editor/TapTempo.h"
#include "processor/CalvetraProcessor.h"
#include "shared/DelayTime.h"

void CalvetraEditor::setSync (bool toSync)
{
    const auto* sync = processorRef.parameters().getRawParameterValue ("sync");
    const bool inSync = sync != nullptr && sync->load() > 0.5f;
    if (inSync == toSync)
        return;

    // Read before sync is written, so the new time comes from the delay of the mode being left.
    const float delayMs = processorRef.currentDelayMs();
    float time = 0.0f;
    if (toSync)
        time = cv::timeForDivision (cv::taptempo::nearestDivision (delayMs, processorRef.hostTempo()));
    else
        time = cv::timeForMs (delayMs);

    gestureWrite ("sync", toSync ? 1.0f : 0.0f);
    gestureWrite ("time", time);
    touchKnob (0);
}

void CalvetraEditor::tap()
{
    tapAt (juce::Time::getMillisecondCounterHiRes());
}

void CalvetraEditor::tapAt (double nowMs)
{
    const auto interval = cv::taptempo::addTap (tapTimesMs, nowMs);
    if (! interval.has_value())
        return;

    // A tapped interval is plain milliseconds, so sync has to be off for the time written next.
    if (auto* sync = processorRef.parameters().getParameter ("sync"); sync != nullptr && sync->getValue() > 0.5f)
        gestureWrite ("sync", 0.0f);
    gestureWrite ("time", cv::timeForMs (static_cast<float> (*interval)));
    touchKnob (0);
}
