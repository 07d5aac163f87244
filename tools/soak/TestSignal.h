#pragma once

#include "Random.h"

namespace soak
{
// A phrase-like stereo input: bursts of noise, tones and clicks with pauses
// between them, peaks up to 0.99. Now and then one sample is NaN, infinite or
// absurdly large, as a broken plug-in before this one might send.
class TestSignal
{
public:
    explicit TestSignal (std::uint64_t seed) : rng (seed) {}

    void setRate (double sampleRate) { rate = sampleRate; }
    void fill (float* left, float* right, int numSamples) noexcept;

    // Bad samples written so far.
    long long badSamples() const noexcept { return bad; }

private:
    void startEvent() noexcept;

    Random rng;
    double rate = 48000.0;
    int kind = 0;         // 0 pause, 1 noise, 2 tone, 3 clicks
    int left = 0;         // samples of the current event
    float level = 0.0f;   // peak, linear
    double phase = 0.0;   // tone, cycles
    double step = 0.0;    // tone, cycles per sample
    float decay = 1.0f;   // per-sample envelope factor
    float env = 0.0f;
    long long bad = 0;
};
} // namespace soak
