#pragma once

// TREM: tremolo on the repeats: SHAPE (P1) from a rounded sine to an almost square
// wave, STEREO (P2) moves the right channel up to half a cycle ahead; SPEED is the
// rate and DEPTH the swing. The delay itself is not modulated (the fixed offset
// depthS remains), and the repeats in the lines are not touched.

#include "engine/Machine.h"

namespace cv
{
struct Trem : MachineBase
{
    static constexpr const char* kName = "TREM"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .modulation = true, .shapeTile = true };

    float phase = 0.0f; // tremolo phase, turns

    void reset() noexcept { phase = 0.0f; }

    struct Values
    {
        float shape;         // tanh drive k, 1 .. 13
        float halfInvPeak;   // 0.5 / tanh(k): u = s x this + 0.5 runs from 0 to 1
        float offset;        // right channel's phase lead, turns, 0 .. 0.5
        float depth;         // 0 .. 1
        float inc;           // tremolo phase step, turns per sample
    };

    static Values values (const EngineCore& e) noexcept
    {
        Values v;
        v.shape = 12.0f * e.bv.p1 + 1.0f;
        v.halfInvPeak = 0.5f / std::tanh (v.shape);
        v.offset = 0.5f * e.bv.p2;
        v.depth = e.bv.depth;
        v.inc = e.bv.lfoHz / e.sr;
        return v;
    }

    template <class W>
    static Vec4 modulation (EngineCore&, const Values&) noexcept { return splat (1.0f); }

    // The tremolo only scales the wet share of the reads, so it goes on the run's
    // outputs here: the phase sample by sample, the gains a vector of W at a time.
    template <class W>
    void shapeTile (EngineCore&, const Values& v, Tile& t, int n) noexcept
    {
        alignas (32) float ph[Tile::kLength];
        const int padded = (n + 7) & ~7;
        // The phase only climbs, so a run whose last phase stays below 1 has no
        // wrap in it: the plain sums, without the wrap in the chain.
        float p = phase;
        for (int j = 0; j < n; ++j)
        {
            p += v.inc;
            ph[j] = p;
        }
        if (! (p < 1.0f))
        {
            p = phase;
            for (int j = 0; j < n; ++j)
            {
                p += v.inc;
                p -= p >= 1.0f ? 1.0f : 0.0f;
                ph[j] = p;
            }
        }
        phase = p;
        for (int j = n; j < padded; ++j)
            ph[j] = 0.0f;

        const W shape = Lanes<W>::all (v.shape);
        const W halfInvPeak = Lanes<W>::all (v.halfInvPeak);
        const W offset = Lanes<W>::all (v.offset);
        const W depth = Lanes<W>::all (v.depth);
        CV_LANES_CONSTANT (W, half, 0.5f);
        CV_LANES_CONSTANT (W, one, 1.0f);
        // Eight samples a step, in two vectors W where a W holds four: the four
        // sines, then the four tanh, so that the long chains of both vectors are
        // in flight at once (0.7 to 1 ns per frame less in the baseline build).
        constexpr int kParts = 8 / Lanes<W>::count;
        for (int j = 0; j < padded; j += 8)
        {
            W sl[kParts], sr[kParts];
            for (int k = 0; k < kParts; ++k)
            {
                const W pl = loadLanes<W> (ph + j + k * Lanes<W>::count);
                sl[k] = sinTurnsLanes (pl);
                sr[k] = sinTurnsLanes (pl + offset);
            }
            for (int k = 0; k < kParts; ++k)
            {
                const int at = j + k * Lanes<W>::count;
                const W ul = fastTanhLanes (shape * sl[k]) * halfInvPeak + half;
                const W ur = fastTanhLanes (shape * sr[k]) * halfInvPeak + half;
                storeLanes (t.outL + at, loadLanes<W> (t.outL + at) * (one - depth * (one - ul)));
                storeLanes (t.outR + at, loadLanes<W> (t.outR + at) * (one - depth * (one - ur)));
            }
        }
    }
};
} // namespace cv
