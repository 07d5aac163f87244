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
    static constexpr Hooks kHooks { .modulation = true, .output = true };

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

    static Vec4 modulation (EngineCore&, const Values&) noexcept { return splat (1.0f); }

    void output (EngineCore&, const Values& v, int, Vec4& out) noexcept
    {
        phase += v.inc;
        phase -= phase >= 1.0f ? 1.0f : 0.0f;
        const Vec4 s = fastTanh (v.shape * sinTurns (leftRight (phase, phase + v.offset)));
        const Vec4 u = s * v.halfInvPeak + 0.5f;
        out *= 1.0f - v.depth * (1.0f - u);
    }
};
} // namespace cv
