#pragma once

#include <cstddef>
#include <vector>

// What happens to a response between its loading and its convolution: the
// silent ends are trimmed, the rate is converted to the processing rate and
// the level is scaled by the rate ratio, so that a response sounds the same
// at any processing rate. The steps, thresholds and the converter's design are
// those juce::dsp::Convolution applies (Trim::yes, Normalise::no), so the
// product sounds as it did with it. Plain C++; loading thread only: every
// function allocates.
namespace cv
{
struct StereoTaps
{
    std::vector<float> left, right; // same length
};

// Level under which leading and trailing samples count as silence: -80 dB.
inline constexpr float kTrimThreshold = 1.0e-4f;

// Longest response kept at the processing rate, taps: over 10 s at 768 kHz,
// more than any response the product loads. Only an absurd processing rate
// reaches it; the taps beyond are dropped rather than memory exhausted.
inline constexpr std::size_t kMaxResponseTaps = std::size_t { 1 } << 23;

// Drops the samples before the first and after the last one that reaches the
// threshold on either channel. A response silent throughout becomes one
// silent sample; one of no samples becomes a unit impulse.
StereoTaps trimSilentEnds (const StereoTaps& taps);

// Rate conversion by linear interpolation, band-limited by a second-order
// Butterworth low-pass at the lower of the two Nyquist frequencies (applied
// to the input when the rate goes down, to the output when it goes up).
// Length round(n x toRate / fromRate), at least 1, at most kMaxResponseTaps.
// Rates in Hz.
std::vector<float> convertRate (const std::vector<float>& x, double fromRate, double toRate);

// trimSilentEnds, then convertRate, then the gain fromRate / toRate.
StereoTaps conformResponse (const StereoTaps& taps, double fromRate, double toRate);
} // namespace cv
