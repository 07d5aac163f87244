#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace render
{
struct RenderJob
{
    const juce::AudioBuffer<float>* source = nullptr; // the dry audio, already at sampleRate
    double sampleRate = 48000.0;                      // Hz
    int blockSize = 512;                              // samples per processBlock
    double bpm = 120.0;                               // reported through the play head
    int tailSamples = 0;                              // rendered after the source, input silent
    std::function<void (double fraction)> progress;   // called now and then with 0..1
};

struct RenderResult
{
    juce::AudioBuffer<float> audio;   // source length + tail, output bus channels
    double processSeconds = 0.0;      // wall-clock time spent in processBlock calls
    juce::int64 nonFiniteSamples = 0; // NaN or infinite samples the plug-in produced (written as 0)
};

// Asks the plug-in for `channels` in and out (mono or stereo). Call before prepareToPlay.
bool setChannelLayout (juce::AudioPluginInstance& plugin, int channels);

// Prepares the plug-in and runs the whole job through it block by block, the
// way a host's offline bounce does, then releases its resources.
RenderResult renderThrough (juce::AudioPluginInstance& plugin, const RenderJob& job);
} // namespace render
