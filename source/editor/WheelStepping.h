#pragma once
#include <juce_core/juce_core.h>

// The knobs' stepped wheel, decided apart from any component so it can be
// driven with given times. Message thread.
namespace cv::wheel
{
// Repeated notches closer than this are one notch, in milliseconds.
constexpr juce::uint32 notchRepeatMs = 60;
// A trackpad pause longer than this forgets the partial sum, in milliseconds.
constexpr juce::uint32 smoothResetMs = 350;
// Summed trackpad delta that makes one step.
constexpr float smoothStepDelta = 0.22f;

// Number of positions the wheel steps through: the owner's count when above 1,
// else one per interval for sliders with fewer than 24 intervals, else 0 (continuous).
int positions (int requested, double minimum, double maximum, double interval) noexcept;

// What one wheel event does in stepped mode: -1, 0 or +1; nowMs is the millisecond
// counter. accumulator is the summed trackpad delta not yet turned into a step,
// lastStepMs the counter at the last step, lastSmoothMs at the last trackpad event.
// A trackpad's partial sum is forgotten after a pause in its events (not since the
// last step: a gesture of small deltas starting from rest must still add up).
int direction (float deltaX, float deltaY, bool reversed, bool smooth, juce::uint32 nowMs,
               float& accumulator, juce::uint32& lastStepMs, juce::uint32& lastSmoothMs) noexcept;

// The value after moving one position from value, clamped to the end positions.
double steppedValue (double value, double minimum, double maximum, int positions, int direction) noexcept;
} // namespace cv::wheel
