#pragma once
#include <juce_core/juce_core.h>

#include <optional>

// The delay-time conversions behind NOTE, MS and TAP, apart from any component
// so they can be driven with given times and tempi. Message thread.
namespace cv::taptempo
{
// A pause longer than this starts a new tap series, in milliseconds.
constexpr double seriesTimeoutMs = 2500.0;
// Taps averaged at most.
constexpr int maxTaps = 5;

// The note division (0..19) whose length at bpm is nearest in ratio to delayMs;
// on equal ratios the shorter division wins.
int nearestDivision (float delayMs, double bpm) noexcept;

// Adds a tap at nowMs (hi-res millisecond counter) to the series, oldest first.
// Returns the mean interval of the kept taps in milliseconds once there are two or more.
std::optional<double> addTap (juce::Array<double>& tapTimesMs, double nowMs);
} // namespace cv::taptempo
