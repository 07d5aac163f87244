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
    static constexpr Hooks kHooks { .modulation = true, .shapeTile = true };

    // Harder feedback saturation than the other machines.
    static constexpr float kDrive = 2.2f;

    float flutterPhase = 0.0f;          // turns
    float ageLp[2] = { 0.0f, 0.0f };    // age low-pass per channel

    // The hiss of each sample of the run so far, drawn by modulation() right after
    // that sample's wow, so the one generator keeps its order; shapeTile() adds it.
    alignas (32) float hissL[Tile::kLength] {};
    alignas (32) float hissR[Tile::kLength] {};
    int drawn = 0;

    void reset() noexcept
    {
        flutterPhase = 0.0f;
        ageLp[0] = ageLp[1] = 0.0f;
        drawn = 0;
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

        if (v.shape)
        {
            // Hiss, left channel first.
            hissL[drawn] = noise (e.rng);
            hissR[drawn] = noise (e.rng);
            ++drawn;
        }

        const Vec4 flutter = sinTurns (leftRight (phase, phase + v.flutterLead));
        return 1.0f + v.wowShare * wow + v.flutterShare * flutter;
    }

    // The age low-pass on the run's plain reads, one sample after another, then
    // the hiss, whole vectors at a time (the lanes past n are padding). The
    // result is both the output tap and the feedback.
    void shapeTile (EngineCore&, const Values& v, Tile& t, int n) noexcept
    {
        drawn = 0;
        if (! v.shape)
            return;
        float lpL = ageLp[0];
        float lpR = ageLp[1];
        for (int j = 0; j < n; ++j)
        {
            lpL += (t.yL[j] - lpL) * v.cAge;
            lpR += (t.yR[j] - lpR) * v.cAge;
            t.yL[j] = lpL;
            t.yR[j] = lpR;
        }
        ageLp[0] = lpL;
        ageLp[1] = lpR;
        const Vec8 amp = Lanes<Vec8>::all (v.hissAmp);
        for (int j = 0; j < n; j += 8)
        {
            const Vec8 yl = loadLanes<Vec8> (t.yL + j) + loadLanes<Vec8> (hissL + j) * amp;
            const Vec8 yr = loadLanes<Vec8> (t.yR + j) + loadLanes<Vec8> (hissR + j) * amp;
            storeLanes (t.yL + j, yl);
            storeLanes (t.yR + j, yr);
            storeLanes (t.outL + j, yl);
            storeLanes (t.outR + j, yr);
        }
    }
};
} // namespace cv
