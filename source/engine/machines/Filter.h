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
    static constexpr Hooks kHooks { .modulation = true, .shapeTile = true };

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
        std::int32_t start;  // line slot of the sub-block's first sample
        std::int32_t size;   // line length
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
        v.start = e.ch[0].linePos;
        v.size = e.ch[0].lineSize;
        return v;
    }

    static Vec4 modulation (EngineCore&, const Values&) noexcept { return splat (1.0f); }

    // The filter only shapes the wet share of the reads, so it runs on the run's
    // outputs here. The coefficients of the run's updates come first, all at once
    // (the sweep position needs only each update's phase); then the two channels'
    // filters step side by side, four samples at a time, and the mix of the
    // filter's outputs goes four samples of a channel at once.
    void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        // Sample index of the run's first sample within the sub-block.
        int first = e.ch[0].linePos - v.start;
        first += first < 0 ? v.size : 0;
        const int firstUpdate = (kUpdateEvery - first % kUpdateEvery) % kUpdateEvery;
        const int updates = firstUpdate < n ? (n - 1 - firstUpdate) / kUpdateEvery + 1 : 0;

        // Coefficients of each update: cutoff 250 Hz x 2^(octaves) at the sweep
        // position u = 0..1 of its sample's phase.
        constexpr int kMaxUpdates = Tile::kLength / kUpdateEvery;
        alignas (32) float ph[kMaxUpdates] = {};
        for (int k = 0; k < updates; ++k)
            ph[k] = t.phase[firstUpdate + k * kUpdateEvery];
        alignas (32) float g[2][kMaxUpdates] {}, a1[2][kMaxUpdates], a2[2][kMaxUpdates], a3[2][kMaxUpdates];
        if (updates > 0)
        {
            CV_LANES_CONSTANT (Vec8, half, 0.5f);
            CV_LANES_CONSTANT (Vec8, one, 1.0f);
            CV_LANES_CONSTANT (Vec8, lowest, 10.0f);
            const Vec8 highest = Lanes<Vec8>::all (0.45f * e.sr);
            const Vec8 sr = Lanes<Vec8>::all (e.sr);
            const Vec8 sweep = Lanes<Vec8>::all (v.sweepOct);
            const Vec8 base = Lanes<Vec8>::all (v.baseOct);
            const Vec8 damping = Lanes<Vec8>::all (v.damping);
            const Vec8 p = loadLanes<Vec8> (ph);
            for (int c = 0; c < 2; ++c)
            {
                const Vec8 u = half + half * sinTurnsLanes (c == 0 ? p : p + Lanes<Vec8>::all (v.rightOffset));
                alignas (32) float f[kMaxUpdates];
                storeLanes (f, sweep * u + base);
                for (int k = 0; k < updates; ++k)
                    f[k] = 250.0f * std::exp2 (f[k]);
                Vec8 hz = loadLanes<Vec8> (f);
                hz = selectLanes<Vec8> (hz < lowest, lowest, hz);
                hz = selectLanes<Vec8> (hz > highest, highest, hz);
                storeLanes (f, Lanes<Vec8>::all (kPi) * hz / sr);
                for (int k = 0; k < updates; ++k)
                    g[c][k] = std::tan (f[k]);
                const Vec8 gk = loadLanes<Vec8> (g[c]);
                const Vec8 r1 = one / (one + gk * (gk + damping));
                const Vec8 r2 = gk * r1;
                storeLanes (a1[c], r1);
                storeLanes (a2[c], r2);
                storeLanes (a3[c], gk * r2);
            }
        }

        Svf& fl = filt[0];
        Svf& fr = filt[1];
        // Both channels in lanes 0 and 1, the coefficients repeated in 2 and 3.
        const auto pair = [] (float l, float r) { return Vec4 { l, r, l, r }; };
        Vec4 c1 = pair (fl.a1, fr.a1), c2 = pair (fl.a2, fr.a2), c3 = pair (fl.a3, fr.a3);
        Vec4 ic1 = pair (fl.ic1, fr.ic1), ic2 = pair (fl.ic2, fr.ic2);
        CV_VEC4_CONSTANT (two, 2.0f);
        const Vec4 kd = splat (v.damping);
        const Vec4 bpMix = splat (v.bpMix), lpMix = splat (v.lpMix), hpMix = splat (v.hpMix);
        const Vec4 invNorm = splat (v.invNorm);
        int update = 0;
        int next = updates > 0 ? firstUpdate : n;
        for (int j = 0; j < n; j += 4)
        {
            const Vec4 xl = load4 (t.outL + j), xr = load4 (t.outR + j);
            // Sample k's pair in lanes 0 and 1 (the upper lanes carry a neighbour
            // along, and their results are never used).
            const Vec4 x01 = __builtin_shufflevector (xl, xr, 0, 4, 1, 5);
            const Vec4 x23 = __builtin_shufflevector (xl, xr, 2, 6, 3, 7);
            const Vec4 xs[4] = { x01, __builtin_shufflevector (x01, x01, 2, 3, 2, 3), x23,
                                 __builtin_shufflevector (x23, x23, 2, 3, 2, 3) };
            Vec4 bp[4] {}, lp[4] {};
            const auto step = [&] (int k) {
                if (j + k == next)
                {
                    c1 = pair (a1[0][update], a1[1][update]);
                    c2 = pair (a2[0][update], a2[1][update]);
                    c3 = pair (a3[0][update], a3[1][update]);
                    ++update;
                    next += kUpdateEvery;
                }
                const Vec4 d = xs[k] - ic2;
                const Vec4 b = c1 * ic1 + c2 * d;
                const Vec4 l = ic2 + c2 * ic1 + c3 * d;
                ic1 = two * b - ic1;
                ic2 = two * l - ic2;
                bp[k] = b;
                lp[k] = l;
            };
            // The chain stops at the run's end.
            if (n - j >= 4)
            {
                step (0);
                step (1);
                step (2);
                step (3);
            }
            else
                for (int k = 0; k < n - j; ++k)
                    step (k);
            // The lower pairs as four left and four right values.
            const Vec4 b01 = __builtin_shufflevector (bp[0], bp[1], 0, 1, 4, 5);
            const Vec4 b23 = __builtin_shufflevector (bp[2], bp[3], 0, 1, 4, 5);
            const Vec4 l01 = __builtin_shufflevector (lp[0], lp[1], 0, 1, 4, 5);
            const Vec4 l23 = __builtin_shufflevector (lp[2], lp[3], 0, 1, 4, 5);
            const Vec4 bl = __builtin_shufflevector (b01, b23, 0, 2, 4, 6);
            const Vec4 br = __builtin_shufflevector (b01, b23, 1, 3, 5, 7);
            const Vec4 ll = __builtin_shufflevector (l01, l23, 0, 2, 4, 6);
            const Vec4 lr = __builtin_shufflevector (l01, l23, 1, 3, 5, 7);
            const Vec4 hl = xl - kd * bl - ll;
            const Vec4 hr = xr - kd * br - lr;
            store4 (t.outL + j, (bpMix * bl + lpMix * ll + hpMix * hl) * invNorm);
            store4 (t.outR + j, (bpMix * br + lpMix * lr + hpMix * hr) * invNorm);
        }
        fl.ic1 = ic1[0];
        fr.ic1 = ic1[1];
        fl.ic2 = ic2[0];
        fr.ic2 = ic2[1];
        if (updates > 0)
        {
            const int last = updates - 1;
            fl.g = g[0][last];
            fr.g = g[1][last];
            fl.k = fr.k = v.damping;
            fl.a1 = a1[0][last];
            fr.a1 = a1[1][last];
            fl.a2 = a2[0][last];
            fr.a2 = a2[1][last];
            fl.a3 = a3[0][last];
            fr.a3 = a3[1][last];
        }
    }
};
} // namespace cv
