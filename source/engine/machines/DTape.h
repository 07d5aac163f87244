#pragma once

// DTAPE: a tape loop. WOW/FLUT (P1) crossfades a slow random wow, common to both
// channels, against a faster sine flutter (6 .. 15.6 Hz, the right channel up to
// 0.3 of a cycle ahead); AGE (P2) darkens each pass (14 kHz .. 2.8 kHz) and adds
// hiss. The harder feedback saturation (drive 2.2) is in BlockValues::drive.

#include "engine/Machine.h"

namespace cv
{
struct DTape : MachineBase
{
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

    // Its hooks run a whole run up to the read before the loop writes it (EngineLoop.h).
    static constexpr bool kTiled = true;

    static Values values (const Engine& e) noexcept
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
    static Pair modulation (Engine& e, const Values& v) noexcept
    {
        // ">=" rather than "==": a faster SPEED may shorten the period mid-count.
        if (++e.wanderCount >= v.wanderPeriod)
        {
            e.wanderCount = 0;
            e.wanderTarget = noise (e.rng);
        }
        e.wander += (e.wanderTarget - e.wander) * v.wanderCoef;

        float phase = e.flutterPhase + v.flutterInc;
        phase -= phase >= 1.0f ? 1.0f : 0.0f;
        e.flutterPhase = phase;

        const Pair flutter = sinTurns (makePair (phase, phase + v.flutterLead));
        return 1.0f + v.wowShare * e.wander + v.flutterShare * flutter;
    }

    static Taps read (Engine& e, Pair d, const Values& v) noexcept
    {
        Pair y = readPlainPair (e, d);
        if (v.shape)
        {
            Engine::Chan& cl = e.ch[0];
            Engine::Chan& cr = e.ch[1];
            Pair lp = makePair (cl.tapeLp, cr.tapeLp);
            lp += (y - lp) * v.cAge;
            cl.tapeLp = lp[0];
            cr.tapeLp = lp[1];
            // Hiss, left channel first.
            const float nL = noise (e.rng);
            const float nR = noise (e.rng);
            y = lp + makePair (nL, nR) * v.hissAmp;
        }
        return { y, y };
    }
};
} // namespace cv
