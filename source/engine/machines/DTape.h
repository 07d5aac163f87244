#pragma once

// DTAPE: a tape loop. WOW/FLUT (P1) crossfades a slow random wow, common to both
// channels, against a faster sine flutter (6 .. 15.6 Hz, the right channel up to
// 0.3 of a cycle ahead); AGE (P2) darkens each pass (14 kHz .. 2.8 kHz) and adds
// hiss. The feedback saturates harder (kDrive).

#include "engine/Machine.h"

namespace cv
{
struct DTape : MachineBase
{
    static constexpr Hooks kHooks { .read = true, .modulation = true };

    // Harder feedback saturation than the other machines.
    static constexpr float kDrive = 2.2f;

    float flutterPhase = 0.0f;          // turns
    float ageLp[2] = { 0.0f, 0.0f };    // age low-pass per channel

    void reset() noexcept
    {
        flutterPhase = 0.0f;
        ageLp[0] = ageLp[1] = 0.0f;
    }

    // The age low-pass holds the sound it left with; the flutter runs on.
    void enter (const EngineCore&) noexcept { ageLp[0] = ageLp[1] = 0.0f; }

    struct Values
    {
        std::int32_t wanderPeriod; // samples between random wow targets
        float wanderCoef;          // wow glide per sample
        float flutterInc;          // flutter rate / sr, turns per sample
        float flutterLead;         // right channel's flutter lead, turns (0 .. 0.3)
        float wowShare;            // 1 - WOW/FLUT
        float flutterShare;        // 0.35 x WOW/FLUT
        float cAge;                // one-pole coefficient of the age low-pass
        float hissAmp;             // 0 .. 0.004, full scale
        bool shape;                // off with INFINITE: the read passes unchanged
    };

    static Values values (const EngineCore& e) noexcept
    {
        const BlockValues& b = e.bv;
        Values v;
        v.wanderPeriod = std::max (1, (int) (e.sr / std::max (0.2f, b.lfoHz)));
        v.wanderCoef = (float) -std::expm1 (-3.0 * (double) b.lfoHz / (double) e.sr);
        v.flutterInc = (1.2f * b.lfoHz + 6.0f) / e.sr;
        v.flutterLead = 0.3f * b.w;
        v.wowShare = 1.0f - b.p1;
        v.flutterShare = 0.35f * b.p1;
        v.cAge = onePoleForHz (e.sr, 14000.0f * std::pow (0.2f, b.p2));
        v.hissAmp = 0.004f * b.p2 * b.p2;
        v.shape = ! b.infinite;
        return v;
    }

    // Wow and flutter replace the main sine; lfoPhase still advances, unused.
    Vec4 modulation (EngineCore& e, const Values& v) noexcept
    {
        const float wow = e.wander.step (e.rng, v.wanderPeriod, v.wanderCoef);

        float phase = flutterPhase + v.flutterInc;
        phase -= phase >= 1.0f ? 1.0f : 0.0f;
        flutterPhase = phase;

        const Vec4 flutter = sinTurns (leftRight (phase, phase + v.flutterLead));
        return 1.0f + v.wowShare * wow + v.flutterShare * flutter;
    }

    Taps read (EngineCore& e, Vec4 d, const Values& v) noexcept
    {
        Vec4 y = readMainLines (e, d);
        if (v.shape)
        {
            Vec4 lp = leftRight (ageLp[0], ageLp[1]);
            lp += (y - lp) * v.cAge;
            ageLp[0] = lp[0];
            ageLp[1] = lp[1];
            // Hiss, left channel first.
            const float nL = noise (e.rng);
            const float nR = noise (e.rng);
            y = lp + leftRight (nL, nR) * v.hissAmp;
        }
        return { y, y };
    }
};
} // namespace cv
