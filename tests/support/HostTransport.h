#pragma once

// A host's transport for a hosted plug-in: playing in 4/4 at a tempo the test may
// change between blocks; the test moves `position` on after each block.

#include <juce_audio_basics/juce_audio_basics.h>

namespace testsupport
{
struct HostTransport : juce::AudioPlayHead
{
    double bpm = 120.0;
    double rate = 48000.0;     // Hz
    juce::int64 position = 0;  // samples since the start

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setTimeInSamples (position);
        info.setTimeInSeconds (static_cast<double> (position) / rate);
        info.setPpqPosition (static_cast<double> (position) / rate * bpm / 60.0);
        return info;
    }
};
} // namespace testsupport
