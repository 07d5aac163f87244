#pragma once
#include <juce_core/juce_core.h>

#include <optional>

// The texts a host shows for the float parameters' plain values, and the
// readings of text a user types into the host's field.
namespace cv::text
{
juce::String percent (float v);
juce::String time (float v);        // both readings: "1/4 quarto / 364 ms"
juce::String tilt (float v);        // FILTER: "neutro", "scuro 40", "sottile 100"
juce::String rate (float v);        // SPEED: "0.23 Hz"
juce::String spread (float v);      // "MONO", "STEREO 100%", "PING-PONG 40%"
juce::String lowCut (float hz);     // "OFF" or "150 Hz"
juce::String highCut (float hz);    // "OFF" or "5.0 kHz"

// Typed text to a plain value. Every text shown above reads back to a value that
// shows the same text; bare numbers are taken in the unit shown ("80" is 80 %,
// "5" on HIGH CUT is 5 kHz). No value when the text names nothing. The result may
// lie outside the range: the parameter clamps it. Message thread or any thread.
std::optional<float> readPercent (const juce::String&);
std::optional<float> readTilt (const juce::String&);
std::optional<float> readRate (const juce::String&);
std::optional<float> readSpread (const juce::String&);
std::optional<float> readLowCut (const juce::String&);   // Hz
std::optional<float> readHighCut (const juce::String&);  // Hz
std::optional<float> readSwitch (const juce::String&);   // 0 or 1: "On", "off", "1"
std::optional<float> readMachine (const juce::String&);  // the machine index, the name in any case

// How TIME is read at the moment of typing: with sync on a lone division ("1/8.",
// "ottavo puntato") is that division and a lone duration ("250 ms", "1.5 s") the nearest division
// at the tempo; with sync off both become the free time they last. The full text
// shown ("1/8. ottavo puntato / 375 ms") reads back to the same value either way.
struct TimeReading
{
    bool sync = true;
    double bpm = 120.0;
};
std::optional<float> readTime (const juce::String&, TimeReading);
} // namespace cv::text
