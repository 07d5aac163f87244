#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace render
{
juce::StringArray signalNames();
bool isSignalName (const juce::String& name);

// Natural length of a built-in signal when --seconds is not given, in seconds.
double defaultSignalSeconds (const juce::String& name);

// Fills every channel of `out` (already sized) with the named signal at
// `sampleRate` Hz; `bpm` places the clicks. Noise uses a fixed seed, one
// stream per channel.
void makeSignal (const juce::String& name, double sampleRate, double bpm, juce::AudioBuffer<float>& out);
} // namespace render
