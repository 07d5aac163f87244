#include "engine/WetOutput.h"

#include <algorithm>

namespace cv
{
void prepareWetLimiter (Env& lim, float sampleRate) noexcept
{
    lim.att = onePoleForTime (sampleRate, 0.001f);
    lim.rel = onePoleForTime (sampleRate, 0.35f);
    lim.level = 0.0f;
}

namespace
{
    // The louder channel of each pair, and whether every sample is finite; four
    // pairs at a time.
    bool peaksOf (const float* left, const float* right, float* peak, int n) noexcept
    {
        Mask4 finite = { -1, -1, -1, -1 };
        int k = 0;
        for (; k + 4 <= n; k += 4)
        {
            const Vec4 l = load4 (left + k), r = load4 (right + k);
            const Vec4 al = abs4 (l), ar = abs4 (r);
            store4 (peak + k, select (al < ar, ar, al));
            finite &= finiteLanes (l) & finiteLanes (r);
        }
        bool ok = laneBits (finite) == 15u;
        for (; k < n; ++k)
        {
            const float al = std::fabs (left[k]);
            const float ar = std::fabs (right[k]);
            peak[k] = al < ar ? ar : al;
            ok = ok && std::isfinite (left[k]) && std::isfinite (right[k]);
        }
        return ok;
    }

} // namespace

bool guardAndLimitWet (Env& lim, float* left, float* right, int n) noexcept
{
    // Stretches of 64 pairs: peaks first, then the follower alone in its loop.
    constexpr int kStretch = 64;
    alignas (16) float peak[kStretch];
    bool faulty = false;
    for (int k0 = 0; k0 < n; k0 += kStretch)
    {
        const int len = std::min (kStretch, n - k0);
        float* const l = left + k0;
        float* const r = right + k0;
        if (! peaksOf (l, r, peak, len))
        {
            faulty = guardWetPairs (lim, l, r, len) || faulty;
            continue;
        }
        float level = lim.level;
        const float att = lim.att, rel = lim.rel;
        for (int k = 0; k < len; ++k)
        {
            level += (peak[k] - level) * (peak[k] > level ? att : rel);
            if (level > 0.708f)
            {
                const float g = 0.708f / level;
                l[k] *= g;
                r[k] *= g;
            }
        }
        lim.level = level;
    }
    return faulty;
}

bool mixSteady (const float* inL, const float* inR, const float* gain, const float* wetL, const float* wetR,
                float dry, float wetGain, float* outL, float* outR, int n) noexcept
{
    CV_VEC4_CONSTANT (knee, 0.891f);
    const Vec4 d = splat (dry), w = splat (wetGain);
    Mask4 within = { -1, -1, -1, -1 };
    int k = 0;
    for (; k + 4 <= n; k += 4)
    {
        const Vec4 g = load4 (gain + k);
        const Vec4 l = load4 (inL + k) * d * g + load4 (wetL + k) * w;
        const Vec4 r = load4 (inR + k) * d * g + load4 (wetR + k) * w;
        store4 (outL + k, l);
        store4 (outR + k, r);
        within &= (abs4 (l) <= knee) & (abs4 (r) <= knee);
    }
    bool needsKnee = laneBits (within) != 15u;
    for (; k < n; ++k)
    {
        const float l = inL[k] * dry * gain[k] + wetL[k] * wetGain;
        const float r = inR[k] * dry * gain[k] + wetR[k] * wetGain;
        outL[k] = l;
        outR[k] = r;
        needsKnee |= ! (std::fabs (l) <= 0.891f) | ! (std::fabs (r) <= 0.891f);
    }
    return needsKnee;
}

MixTargets mixTargets (float mix, bool send) noexcept
{
    if (! std::isfinite (mix))
        mix = 0.35f;
    mix = std::clamp (mix, 0.0f, 1.0f);
    if (send)
        return { 0.0f, 1.0f };
    return { mix < 0.5f ? 1.0f : 2.0f * (1.0f - mix), std::min (1.0f, 2.0f * mix) };
}
} // namespace cv
