#pragma once

// The stages after the loop that need no framework: the wet guard and limiter,
// the dry/wet gain targets and the output knee. Audio thread, no allocation.

#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace cv
{
// Wet limiter: 1 ms attack, 350 ms release, level cleared.
void prepareWetLimiter (Env& lim, float sampleRate) noexcept;

// Guard and limiter over n wet samples: a non-finite pair becomes silence and
// clears the limiter; otherwise the pair is held near 0.708 by the peak of both
// channels. Returns true when any pair was non-finite (the caller then resets the path).
bool guardAndLimitWet (Env& lim, float* left, float* right, int n) noexcept;

// The guard and limiter one pair at a time: the form for a stretch that holds a
// non-finite value. Returns true when one was.
inline bool guardWetPairs (Env& lim, float* left, float* right, int n) noexcept
{
    bool faulty = false;
    for (int k = 0; k < n; ++k)
    {
        const float l = left[k];
        const float r = right[k];
        if (! std::isfinite (l) || ! std::isfinite (r))
        {
            left[k] = right[k] = 0.0f;
            lim.level = 0.0f;
            faulty = true;
            continue;
        }
        followPeak (lim, std::max (std::fabs (l), std::fabs (r)));
        if (lim.level > 0.708f)
        {
            const float g = 0.708f / lim.level;
            left[k] = l * g;
            right[k] = r * g;
        }
    }
    return faulty;
}

struct MixTargets
{
    float dry;
    float wet;
};

// Output gains from MIX (0..1) and SEND.
MixTargets mixTargets (float mix, bool send) noexcept;

// The output before the knee with steady gains, four frames at a time:
//     out = in x dry x gain + wet x wetGain   per channel,
// the products in that order. outR may be inR. Returns true when a sample
// needs the knee (beyond 0.891, or not finite). avx2: eight frames at a time
// (only a CPU with AVX2 may ask for it).
bool mixSteady (const float* inL, const float* inR, const float* gain, const float* wetL, const float* wetR,
                float dry, float wetGain, float* outL, float* outR, int n, bool avx2 = false) noexcept;

// A ramp between 0 and 1 in a fixed number of samples, shaped as a raised
// cosine so that neither end has a corner: the transitions of the audio path
// (a restored state, the host's bypass, a cut filter leaving OFF) fade through it.
class SoftRamp
{
public:
    // Length in seconds at this rate; the ramp rests at its target.
    void prepare (float sampleRate, float seconds) noexcept
    {
        steps = std::max (1, static_cast<int> (sampleRate * seconds));
        pos = up ? steps : 0;
    }

    void setTarget (bool on) noexcept { up = on; }
    void jumpToTarget() noexcept { pos = up ? steps : 0; }
    bool target() const noexcept { return up; }
    bool isOn() const noexcept { return pos == steps; }
    bool isOff() const noexcept { return pos == 0; }
    // Off and meant to stay off: whatever the ramp weighs can be left out.
    bool isIdle() const noexcept { return pos == 0 && ! up; }
    // At its target, nothing to do per sample.
    bool isResting() const noexcept { return pos == (up ? steps : 0); }
    // Samples until it rests.
    int remaining() const noexcept { return up ? steps - pos : pos; }

    // One step towards the target, and the value there.
    float next() noexcept
    {
        pos += up ? (pos < steps ? 1 : 0) : (pos > 0 ? -1 : 0);
        return value();
    }

    float value() const noexcept
    {
        if (pos == 0 || pos == steps)
            return pos == 0 ? 0.0f : 1.0f;
        const float x = static_cast<float> (pos) / static_cast<float> (steps);
        return 0.5f - 0.5f * std::cos (3.14159265f * x);
    }

private:
    int steps = 1;
    int pos = 1;
    bool up = true;
};

// left and right times the ramp, a step per sample.
inline void fadeBy (SoftRamp& ramp, float* left, float* right, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float g = ramp.next();
        left[k] *= g;
        right[k] *= g;
    }
}

// From `from` (weight 1 - ramp) to what left and right hold (weight ramp), in
// place, a step per sample.
inline void blendBy (SoftRamp& ramp, const float* fromLeft, const float* fromRight, float* left, float* right, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float a = ramp.next();
        left[k] = fromLeft[k] + (left[k] - fromLeft[k]) * a;
        right[k] = fromRight[k] + (right[k] - fromRight[k]) * a;
    }
}

// Final sample: non-finite becomes 0; beyond 0.891 a tanh knee that never reaches 1.
inline float outputKnee (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;
    const float ax = std::fabs (x);
    if (ax <= 0.891f)
        return x;
    return std::copysign (0.891f + 0.109f * fastTanh ((ax - 0.891f) / 0.109f), x);
}
} // namespace cv
