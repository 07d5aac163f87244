#pragma once

// FILTER: a swept state-variable filter on the repeats: RESO (P1), TYPE (P2) from
// low-pass through band-pass to high-pass; SPEED is the sweep rate and DEPTH its
// range (a fixed 2 kHz at 0, 250 Hz to 16 kHz at 1). The coefficients follow the
// sweep every 8 samples of the sub-block. The repeats in the lines are not filtered.

#include "engine/Machine.h"

namespace cv
{
struct Filter : MachineBase
{
    static constexpr Hooks kHooks { .modulation = true, .output = true };

    Svf filt[2]; // left, right

    void reset() noexcept
    {
        for (auto& f : filt)
            f.ic1 = f.ic2 = 0.0f;
    }

    void enter (const EngineCore&) noexcept { reset(); }

    struct Values
    {
        float damping;       // k = 1 / max(0.3, q), q = 0.7 .. 11.7
        float invNorm;       // 1 / (0.7 sqrt(q) + 0.3): holds the resonant peak down
        float lpMix, bpMix, hpMix; // TYPE crossfade weights
        float sweepOct;      // 6 x DEPTH: octaves the sweep spans
        float baseOct;       // 3 x (1 - DEPTH): octaves of the lowest cutoff above 250 Hz
        float rightOffset;   // right channel's sweep phase lead, turns, 0 .. 0.25
    };

    static constexpr int kUpdateEvery = 8; // samples between coefficient updates

    static Values values (const EngineCore& e) noexcept
    {
        Values v;
        const float q = 11.0f * e.bv.p1 * e.bv.p1 + 0.7f;
        v.damping = 1.0f / std::max (0.3f, q);
        v.invNorm = 1.0f / (0.7f * std::sqrt (q) + 0.3f);
        const float t = e.bv.p2;
        v.lpMix = t < 0.5f ? 1.0f - 2.0f * t : 0.0f;
        v.bpMix = t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
        v.hpMix = t < 0.5f ? 0.0f : 2.0f * t - 1.0f;
        v.sweepOct = 6.0f * e.bv.depth;
        v.baseOct = 3.0f * (1.0f - e.bv.depth);
        v.rightOffset = 0.25f * e.bv.w;
        return v;
    }

    static Vec4 modulation (EngineCore&, const Values&) noexcept { return splat (1.0f); }

    static float shape (Svf& s, const Values& v, float x) noexcept
    {
        const SvfOut f = stepSvf (s, x);
        return (v.bpMix * f.bp + v.lpMix * f.lp + v.hpMix * f.hp) * v.invNorm;
    }

    void output (EngineCore& e, const Values& v, int i, Vec4& out) noexcept
    {
        if (i % kUpdateEvery == 0)
        {
            // Sweep position u = 0..1 per channel; cutoff 250 Hz x 2^(octaves).
            const Vec4 u = 0.5f + 0.5f * sinTurns (leftRight (e.lfoPhase, e.lfoPhase + v.rightOffset));
            updateSvf (filt[0], e.sr, 250.0f * std::exp2 (v.sweepOct * u[0] + v.baseOct), v.damping);
            updateSvf (filt[1], e.sr, 250.0f * std::exp2 (v.sweepOct * u[1] + v.baseOct), v.damping);
        }
        out = leftRight (shape (filt[0], v, out[0]), shape (filt[1], v, out[1]));
    }
};
} // namespace cv
