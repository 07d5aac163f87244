#pragma once

// FILTER: a swept state-variable filter on the repeats: RESO (P1), TYPE (P2) from
// low-pass through band-pass to high-pass; SPEED is the sweep rate and DEPTH its
// range (a fixed 2 kHz at 0, 250 Hz to 16 kHz at 1). The coefficients follow the
// sweep every 8 samples of the sub-block. The repeats in the lines are not filtered.

#include "engine/Machine.h"
#include "engine/Pairs.h"

namespace cv
{
struct Filter : MachineBase
{
    static constexpr const char* kName = "FILTER"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .modulation = true, .stage = true };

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

    template <class W>
    static Vec4 modulation (EngineCore&, const Values&) noexcept { return splat (1.0f); }

    // The filter only shapes the wet share of the reads, so it runs on the run's
    // outputs, in stages (see Hooks::stage). The coefficients of the run's updates
    // come first, all at once (the sweep position needs only each update's
    // phase); then the two channels' filters step side by side, a quad at a time,
    // and the mix of the filter's outputs goes four samples of a channel at once.
    static constexpr int kMaxUpdates = Tile::kLength / kUpdateEvery;

    struct Stage
    {
        alignas (32) float g[2][kMaxUpdates] {}, a1[2][kMaxUpdates], a2[2][kMaxUpdates], a3[2][kMaxUpdates];
        int updates = 0;
        // Both channels in lanes 0 and 1, the coefficients repeated in 2 and 3.
        Vec4 c1, c2, c3, ic1, ic2;
        Vec4 kd, bpMix, lpMix, hpMix, invNorm;
        int update = 0; // the next update, and its sample in the run
        int next = 0;
        // The loaded quad and its steps' results.
        Vec4 xl, xr, bp[4], lp[4];
        int at = 0, count = 0;

        static Vec4 pair (float l, float r) noexcept { return Vec4 { l, r, l, r }; }

        void load (const Tile& t, int quad, int samples) noexcept
        {
            at = quad;
            count = samples;
            if (count < 4)
                for (int k = 0; k < 4; ++k)
                    bp[k] = lp[k] = Vec4 {};
            xl = load4 (t.outL + at);
            xr = load4 (t.outR + at);
        }

        void step (int k) noexcept
        {
            // The chain stops at the run's end.
            if (k >= count)
                return;
            if (at + k == next)
            {
                c1 = pair (a1[0][update], a1[1][update]);
                c2 = pair (a2[0][update], a2[1][update]);
                c3 = pair (a3[0][update], a3[1][update]);
                ++update;
                next += kUpdateEvery;
            }
            CV_VEC4_CONSTANT (two, 2.0f);
            const Vec4 d = samplePair (xl, xr, k) - ic2;
            const Vec4 b = c1 * ic1 + c2 * d;
            const Vec4 l = ic2 + c2 * ic1 + c3 * d;
            ic1 = two * b - ic1;
            ic2 = two * l - ic2;
            bp[k] = b;
            lp[k] = l;
        }

        void store (Tile& t, int, int) noexcept
        {
            // The lower pairs as four left and four right values.
            Vec4 bl, br, ll, lr;
            pairsToLeftRight (bp, bl, br);
            pairsToLeftRight (lp, ll, lr);
            const Vec4 hl = xl - kd * bl - ll;
            const Vec4 hr = xr - kd * br - lr;
            store4 (t.outL + at, (bpMix * bl + lpMix * ll + hpMix * hl) * invNorm);
            store4 (t.outR + at, (bpMix * br + lpMix * lr + hpMix * hr) * invNorm);
        }
    };

    template <class W>
    Stage openStage (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        Stage st;
        // Sample index of the run's first sample within the sub-block.
        int first = e.ch[0].linePos - v.start;
        first += first < 0 ? v.size : 0;
        const int firstUpdate = (kUpdateEvery - first % kUpdateEvery) % kUpdateEvery;
        const int updates = firstUpdate < n ? (n - 1 - firstUpdate) / kUpdateEvery + 1 : 0;
        st.updates = updates;

        // Coefficients of each update: cutoff 250 Hz x 2^(octaves) at the sweep
        // position u = 0..1 of its sample's phase.
        alignas (32) float ph[kMaxUpdates] = {};
        for (int k = 0; k < updates; ++k)
            ph[k] = t.phase[firstUpdate + k * kUpdateEvery];
        if (updates > 0)
        {
            using L = Lanes<W>;
            constexpr int kW = L::count;
            CV_LANES_CONSTANT (W, half, 0.5f);
            CV_LANES_CONSTANT (W, one, 1.0f);
            CV_LANES_CONSTANT (W, lowest, 10.0f);
            const W highest = L::all (0.45f * e.sr);
            const W sr = L::all (e.sr);
            const W sweep = L::all (v.sweepOct);
            const W base = L::all (v.baseOct);
            const W damping = L::all (v.damping);
            for (int c = 0; c < 2; ++c)
            {
                alignas (32) float f[kMaxUpdates];
                for (int k = 0; k < kMaxUpdates; k += kW)
                {
                    const W p = loadLanes<W> (ph + k);
                    const W u = half + half * sinTurnsLanes (c == 0 ? p : p + L::all (v.rightOffset));
                    storeLanes (f + k, sweep * u + base);
                }
                for (int k = 0; k < updates; ++k)
                    f[k] = 250.0f * std::exp2 (f[k]);
                for (int k = 0; k < kMaxUpdates; k += kW)
                {
                    W hz = loadLanes<W> (f + k);
                    hz = selectLanes<W> (hz < lowest, lowest, hz);
                    hz = selectLanes<W> (hz > highest, highest, hz);
                    storeLanes (f + k, L::all (kPi) * hz / sr);
                }
                for (int k = 0; k < updates; ++k)
                    st.g[c][k] = std::tan (f[k]);
                for (int k = 0; k < kMaxUpdates; k += kW)
                {
                    const W gk = loadLanes<W> (st.g[c] + k);
                    const W r1 = one / (one + gk * (gk + damping));
                    const W r2 = gk * r1;
                    storeLanes (st.a1[c] + k, r1);
                    storeLanes (st.a2[c] + k, r2);
                    storeLanes (st.a3[c] + k, gk * r2);
                }
            }
        }

        const Svf& fl = filt[0];
        const Svf& fr = filt[1];
        st.c1 = Stage::pair (fl.a1, fr.a1);
        st.c2 = Stage::pair (fl.a2, fr.a2);
        st.c3 = Stage::pair (fl.a3, fr.a3);
        st.ic1 = Stage::pair (fl.ic1, fr.ic1);
        st.ic2 = Stage::pair (fl.ic2, fr.ic2);
        st.kd = splat (v.damping);
        st.bpMix = splat (v.bpMix);
        st.lpMix = splat (v.lpMix);
        st.hpMix = splat (v.hpMix);
        st.invNorm = splat (v.invNorm);
        st.next = updates > 0 ? firstUpdate : n;
        return st;
    }

    void closeStage (const Stage& st, EngineCore&, const Values& v, Tile&, int) noexcept
    {
        Svf& fl = filt[0];
        Svf& fr = filt[1];
        fl.ic1 = st.ic1[0];
        fr.ic1 = st.ic1[1];
        fl.ic2 = st.ic2[0];
        fr.ic2 = st.ic2[1];
        if (st.updates > 0)
        {
            const int last = st.updates - 1;
            fl.g = st.g[0][last];
            fr.g = st.g[1][last];
            fl.k = fr.k = v.damping;
            fl.a1 = st.a1[0][last];
            fr.a1 = st.a1[1][last];
            fl.a2 = st.a2[0][last];
            fr.a2 = st.a2[1][last];
            fl.a3 = st.a3[0][last];
            fr.a3 = st.a3[1][last];
        }
    }
};
} // namespace cv
