#pragma once

// DUCK: the repeats step back while the input plays: SENS (P1) sets the threshold,
// RELEASE (P2) the recovery time. Only the output is ducked; the lines circulate
// at full level, so the repeats return as soon as the input stops.

#include "engine/Machine.h"

namespace cv
{
struct Duck : MachineBase
{
    static constexpr const char* kName = "DUCK"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .shapeTile = true };
    // Beside its own envelope in the AVX2 build (0.6 to 0.9 ns per frame less);
    // in the baseline build its own envelope's chains run better alone (up to 1.9
    // ns per frame less at block 64).
    template <int kLanes>
    static constexpr bool kEnvelopeBeforeRead = kLanes == 8;

    float env = 0.0f;  // the ducker's own input envelope, linear level
    float gain = 1.0f; // gain on the output tap

    // The gain of each sample of the run so far, for shapeTile(): the loop steps
    // the envelope for the whole run before it reads.
    alignas (32) float runGain[Tile::kLength] {};
    int stepped = 0;

    void reset() noexcept
    {
        env = 0.0f;
        gain = 1.0f;
        stepped = 0;
    }

    struct Values
    {
        float threshold;     // linear level: -10 dB at SENS 0 down to -55 dB at SENS 1
        float attack;        // c(2 ms)
        float halfAttack;    // the gain falls at half the attack rate (about 4 ms)
        float release;       // c(RELEASE time): envelope fall and gain recovery
    };

    static constexpr float kDuckedGain = 0.08f; // about -22 dB

    static Values values (const EngineCore& e) noexcept
    {
        Values v;
        v.threshold = std::pow (10.0f, (45.0f * (1.0f - e.bv.p1) - 55.0f) / 20.0f);
        v.attack = onePoleForTime (e.sr, 0.002f);
        v.halfAttack = 0.5f * v.attack;
        v.release = onePoleForTime (e.sr, 1.5f * e.bv.p2 + 0.05f); // 50 ms .. 1.55 s
        return v;
    }

    float envelope (EngineCore&, const Values& v, int, float level) noexcept
    {
        env += (level - env) * (level > env ? v.attack : v.release);
        const float target = env > v.threshold ? kDuckedGain : 1.0f;
        gain += (target - gain) * (target < gain ? v.halfAttack : v.release);
        runGain[stepped++] = gain;
        return 1.0f;
    }

    // The output tap of each sample takes the gain its envelope step set; the
    // feedback keeps the plain read. Whole vectors: the lanes past n are padding.
    template <class W>
    void shapeTile (EngineCore&, const Values&, Tile& t, int n) noexcept
    {
        for (int j = 0; j < n; j += Lanes<W>::count)
        {
            const W g = loadLanes<W> (runGain + j);
            storeLanes (t.outL + j, loadLanes<W> (t.yL + j) * g);
            storeLanes (t.outR + j, loadLanes<W> (t.yR + j) * g);
        }
        stepped = 0;
    }
};
} // namespace cv
