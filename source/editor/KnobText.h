#pragma once
#include <juce_core/juce_core.h>

class CalvetraProcessor;

// The texts under and inside the thirteen knobs and the read-out at the right
// end of the display line. They only read parameters. Message thread.
namespace cv::knobtext
{
constexpr int numKnobs = 13;
// How long the read-out shows the knob touched last, in milliseconds.
constexpr juce::uint32 touchHoldMs = 4000;

// The machine the engine plays: cv::machineIndex of the raw `mode`.
int currentMachine (const CalvetraProcessor&);

// "TIME", "REPEATS", ..., P1 and P2 named after the current machine; "" outside 0..12.
juce::String knobName (const CalvetraProcessor&, int knob);
// The text of a knob's value pill; "" outside 0..12.
juce::String knobValue (const CalvetraProcessor&, int knob);

// The knob touched last (lastKnob, -1 for none) for 4000 ms after its touch,
// otherwise the mix or "SEND". Times are juce::Time::getMillisecondCounter()
// values; their difference is taken unsigned so the counter may wrap.
juce::String readout (const CalvetraProcessor&, int lastKnob, juce::uint32 lastTouchMs, juce::uint32 nowMs);
} // namespace cv::knobtext
