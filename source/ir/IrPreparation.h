#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// Bringing a response to the form the convolution takes: two channels (0 for
// the left repeats, 1 for the right), at most six seconds, faded out at the
// end (files) and energy-normalised. Loading thread only: everything here
// allocates and may take tens of milliseconds.
namespace cv
{
struct PreparedIr
{
    juce::AudioBuffer<float> buffer; // exactly two channels, at least one sample
    double sampleRate = 0.0;         // Hz
};

// Longest part of a file that is used, seconds at the file's own rate.
inline constexpr double kMaxIrFileSeconds = 6.0;
// File sample rates outside this range (Hz) are taken as a damaged header.
inline constexpr double kMinIrFileRate = 1000.0;
inline constexpr double kMaxIrFileRate = 768000.0;
// More channels than this are taken as a damaged header (at most four are read).
inline constexpr int kMaxIrFileChannels = 64;

// Built-in response n at 48 kHz, not yet normalised (see makeBuiltinIr).
PreparedIr prepareBuiltinIr (int n);

// Reads, cuts, maps and fades an audio file through the registered formats.
// Returns nothing when the file is missing or not a regular file, no format
// accepts it, its header is implausible, it holds none of the frames its header
// promises, its samples cannot be read in full, or it has nothing to hear where
// samples were read: only non-finite ones, or a compressed file that decodes to
// silence. A WAV or AIFF header promising more frames than the file holds (a
// file written to a pipe) gives the frames the file holds. Non-finite samples
// become 0. An empty WAV or AIFF file gives one silent sample.
std::optional<PreparedIr> readIrFile (juce::AudioFormatManager& formats, const juce::File& file);

// Linear fade over the last len / 20 samples (at least 32, never more than
// the whole buffer): gain 1 - k/F on faded sample k, so 1 on the first and
// 1/F on the last.
void fadeOutEnd (juce::AudioBuffer<float>& buffer);

// Scales both channels alike so that the louder one has unit energy
// (sum of squares); a response of energy 1e-12 or less is left as it is.
void normaliseEnergy (juce::AudioBuffer<float>& buffer);
} // namespace cv
