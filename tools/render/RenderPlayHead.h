#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace render
{
// A transport that is always playing at a fixed tempo in 4/4, starting at
// zero. The renderer moves it on before every block; the plug-in reads it on
// the audio thread of this host, which is the same thread.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double sampleRate, double bpm);

    void setSamplePosition (std::int64_t samples) noexcept { position = samples; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    double rate;       // Hz
    double tempo;      // BPM
    std::int64_t position = 0; // samples since the start
};
} // namespace render
