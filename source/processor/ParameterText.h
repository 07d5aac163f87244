#pragma once
#include <juce_core/juce_core.h>

// The texts a host shows for the float parameters' plain values.
namespace cv::text
{
juce::String percent (float v);
juce::String time (float v);        // both readings: "1/4 quarto / 364 ms"
juce::String tilt (float v);        // FILTER: "neutro", "scuro 40", "sottile 100"
juce::String rate (float v);        // SPEED: "0.23 Hz"
juce::String spread (float v);      // "MONO", "STEREO 100%", "PING-PONG 40%"
juce::String lowCut (float hz);     // "OFF" or "150 Hz"
juce::String highCut (float hz);    // "OFF" or "5.0 kHz"
} // namespace cv::text
