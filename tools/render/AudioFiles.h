#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace render
{
struct LoadedAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0; // Hz
};

// Reads any format JUCE's basic set decodes, keeping at most `maxChannels`
// channels (a mono file fills them all) and at most `seconds` when given,
// resampled to `targetRate` when given. Returns nothing and a reason on failure.
std::optional<LoadedAudio> readAudioFile (const juce::File& file, std::optional<int> channels,
                                          std::optional<double> seconds, std::optional<double> targetRate,
                                          juce::String& error);

// Writes a WAV file the way writeOutput writes (OutputFiles.h): a regular file
// through a temporary beside it, a FIFO or a device as it is. bits: 32 = float,
// 24 or 16 = integer PCM.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
               juce::String& error);
} // namespace render
