#pragma once

// DUCK: the repeats step back while the input plays: SENS (P1) sets the threshold,
// RELEASE (P2) the recovery time. Only the output is ducked; the lines circulate
// at full level, so the repeats return as soon as the input stops.

#include "engine/Machine.h"

namespace cv
{
struct Duck : MachineBase
{
    struct Values
    {
        float threshold;     // linear level: -10 dB at SENS 0 down to -55 dB at SENS 1
        float attack;        // c(2 ms)
        float halfAttack;    // the gain falls at half the attack rate (about 4 ms)
        float release;       // c(RELEASE time): envelope fall and gain recovery
    };

    // Its hooks run a whole run up to the read before the loop writes it (EngineLoop.h).
    static constexpr bool kTiled = true;

    static constexpr float kDuckedGain = 0.08f; // about -22 dB

    static Values values (const Engine& e) noexcept
    {
        Values v;
        v.threshold = std::pow (10.0f, (45.0f * (1.0f - e.bv.p1) - 55.0f) / 20.0f);
        v.attack = onePoleForTime (e.sr, 0.002f);
        v.halfAttack = 0.5f * v.attack;
        v.release = onePoleForTime (e.sr, 1.5f * e.bv.p2 + 0.05f); // 50 ms .. 1.55 s
        return v;
    }

    static float envelope (Engine& e, const Values& v, int, float level) noexcept
    {
        e.duckEnv += (level - e.duckEnv) * (level > e.duckEnv ? v.attack : v.release);
        const float target = e.duckEnv > v.threshold ? kDuckedGain : 1.0f;
        e.duckGain += (target - e.duckGain) * (target < e.duckGain ? v.halfAttack : v.release);
        return 1.0f;
    }

    // The output tap takes this sample's gain, which envelope() has just set.
    static Taps read (Engine& e, Pair d, const Values&) noexcept
    {
        const Pair y = readPlainPair (e, d);
        return { y * e.duckGain, y };
    }
};
} // namespace cv
