/*
 * Limits the wet signal to around 0.708, mixes it with the dry input and turns the mix setting
 * into two gains. guardAndLimitWet measures stretches of up to 64 pairs, then runs the follower
 * over each, or hands a stretch holding a non-finite value to guardWetPairs. The limiter's level
 * lives in the caller's Env and carries across stretches and calls, so prepareWetLimiter must have
 * set its coefficients first. mixSteady applies no knee itself, it only reports that one is
 * needed.
 */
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
    // The limiter over n finite pairs whose louder channels' magnitudes are peak[].
    void limitByPeaks (Env& lim, const float* peak, float* left, float* right, int n) noexcept
    {
        float level = lim.level;
        const float att = lim.att, rel = lim.rel;
        for (int k = 0; k < n; ++k)
        {
            level += (peak[k] - level) * (peak[k] > level ? att : rel);
            if (level > 0.708f)
            {
                // One gain for both channels keeps their balance: a level of 1.416 gives 0.5.
                const float g = 0.708f / level;
                left[k] *= g;
                right[k] *= g;
            }
        }
        lim.level = level;
    }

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
        // With n below 4 the mask is still all ones, so the scalar tail alone decides.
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
            // peaksOf changed neither the samples nor the limiter, so this pass starts from the
            // same state. The call stands left of || so that it still runs once faulty is true.
            faulty = guardWetPairs (lim, l, r, len) || faulty;
            continue;
        }
        limitByPeaks (lim, peak, l, r, len);
    }
    return faulty;
}

namespace
{
    // mixSteady a vector at a time over the frames [0, k) it returns; within: every
    // sum so far inside the knee.
    template <class V>
    CV_LANES_INLINE int mixLanes (const float* inL, const float* inR, const float* gain, const float* wetL, const float* wetR,
                                  float dry, float wetGain, float* outL, float* outR, int n, bool& within) noexcept
    {
        using M = typename Lanes<V>::Mask;
        CV_LANES_CONSTANT (V, knee, 0.891f);
        const V d = Lanes<V>::all (dry), w = Lanes<V>::all (wetGain);
        M inside = M {} - 1;
        int k = 0;
        for (; k + Lanes<V>::count <= n; k += Lanes<V>::count)
        {
            const V g = loadLanes<V> (gain + k);
            const V l = loadLanes<V> (inL + k) * d * g + loadLanes<V> (wetL + k) * w;
            const V r = loadLanes<V> (inR + k) * d * g + loadLanes<V> (wetR + k) * w;
            // Both channels are loaded before either store, which is what lets outR be inR.
            storeLanes (outL + k, l);
            storeLanes (outR + k, r);
            inside &= (absLanes (l) <= knee) & (absLanes (r) <= knee);
        }
        // A NaN fails the <= comparison, so it counts as outside the knee too.
        within = within && ! Lanes<V>::any (~inside);
        return k;
    }

    [[gnu::target ("avx2")]] int mixAvx2 (const float* inL, const float* inR, const float* gain, const float* wetL,
                                          const float* wetR, float dry, float wetGain, float* outL, float* outR, int n,
                                          bool& within) noexcept
    {
        return mixLanes<Vec8> (inL, inR, gain, wetL, wetR, dry, wetGain, outL, outR, n, within);
    }
} // namespace

bool mixSteady (const float* inL, const float* inR, const float* gain, const float* wetL, const float* wetR,
                float dry, float wetGain, float* outL, float* outR, int n, bool avx2) noexcept
{
    bool within = true;
    int k = avx2 ? mixAvx2 (inL, inR, gain, wetL, wetR, dry, wetGain, outL, outR, n, within) : 0;
    // Each pass takes up where the last stopped: with avx2 and n = 15, eight frames, then four,
    // then three in the scalar loop.
    k += mixLanes<Vec4> (inL + k, inR + k, gain + k, wetL + k, wetR + k, dry, wetGain, outL + k, outR + k, n - k, within);
    bool needsKnee = ! within;
    for (; k < n; ++k)
    {
        const float l = inL[k] * dry * gain[k] + wetL[k] * wetGain;
        const float r = inR[k] * dry * gain[k] + wetR[k] * wetGain;
        outL[k] = l;
        outR[k] = r;
        // Written as a negated <= so that NaN also asks for the knee; a plain > would miss it.
        needsKnee |= ! (std::fabs (l) <= 0.891f) | ! (std::fabs (r) <= 0.891f);
    }
    return needsKnee;
}

MixTargets mixTargets (float mix, bool send) noexcept
{
    // std::clamp would let a NaN through, so this test comes first.
    if (! std::isfinite (mix))
        mix = 0.35f;
    mix = std::clamp (mix, 0.0f, 1.0f);
    if (send)
        return { 0.0f, 1.0f };
    // Both gains are 1 at the middle: 0.35 gives dry 1 and wet 0.7, 0.75 gives dry 0.5 and wet 1.
    return { mix < 0.5f ? 1.0f : 2.0f * (1.0f - mix), std::min (1.0f, 2.0f * mix) };
}
} // namespace cv
