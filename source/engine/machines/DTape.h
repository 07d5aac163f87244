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
    static constexpr const char* kName = "DTAPE"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .modulation = true, .shapeTile = true };
    static constexpr bool kStepsInTwoPasses = false;   // the wow and flutter beside the input terms

    // Harder feedback saturation than the other machines.
    static constexpr float kDrive = 2.2f;

    float flutterPhase = 0.0f;          // turns
    float ageLp[2] = { 0.0f, 0.0f };    // age low-pass per channel
    bool frozen = false;                // the last run was frozen (INFINITE): the age low-pass stood still

    // The hiss of the run's samples. shapeTile() draws it, except for the samples
    // before a new wow target, drawn just before it: the one generator keeps the
    // order of one sample after another (the wow target, then the left hiss, then
    // the right).
    alignas (16) float hissL[Tile::kLength] {};
    alignas (16) float hissR[Tile::kLength] {};
    int drawn = 0; // samples of the run whose hiss is drawn

    // The flutter of the run's samples, worked out eight at a time: the phases
    // and both channels' sines. shapeTile() works out the next run's first ones
    // while its own chains run; they hold for the rate and lead they were worked
    // out with.
    alignas (32) float aheadPhase[Tile::kLength] {};
    alignas (32) float aheadL[Tile::kLength] {};
    alignas (32) float aheadR[Tile::kLength] {};
    int aheadCount = 0; // samples of the run worked out
    float aheadEnd = 0.0f; // phase of the last of them
    float aheadInc = 0.0f;
    float aheadLead = 0.0f;
    int step = 0; // samples of the run so far

    void reset() noexcept
    {
        flutterPhase = 0.0f;
        ageLp[0] = ageLp[1] = 0.0f;
        drawn = step = aheadCount = 0;
        frozen = false;
    }

    // The age low-pass holds the sound it left with; the flutter runs on.
    void enter (const EngineCore&) noexcept
    {
        ageLp[0] = ageLp[1] = 0.0f;
        frozen = false;
    }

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
    template <class W>
    Vec4 modulation (EngineCore& e, const Values& v) noexcept
    {
        // The wow draws a new target on this sample: the hiss of the run so far first.
        if (e.wander.count + 1 >= v.wanderPeriod && v.shape)
            for (; drawn < step; ++drawn)
            {
                hissL[drawn] = noise (e.rng);
                hissR[drawn] = noise (e.rng);
            }
        const float wow = e.wander.step (e.rng, v.wanderPeriod, v.wanderCoef);

        // The same steps of the phase as one sample after another; the sines of
        // eight phases in one vector.
        const int k = step;
        if (k == 0 && (v.flutterInc != aheadInc || v.flutterLead != aheadLead))
            aheadCount = 0; // a new sub-block with new values: worked out again
        if (k == aheadCount)
            flutterAhead<W> (v, k);
        flutterPhase = aheadPhase[k];
        const Vec4 flutter = leftRight (aheadL[k], aheadR[k]);
        step = k + 1;
        return 1.0f + v.wowShare * wow + v.flutterShare * flutter;
    }

    // Samples k .. k + 7 of the run (k = aheadCount), from the phase of sample k - 1.
    template <class W>
    CV_LANES_INLINE void flutterAhead (const Values& v, int k) noexcept
    {
        float phase = k == 0 ? flutterPhase : aheadEnd;
        for (int j = k; j < k + 8; ++j)
        {
            phase += v.flutterInc;
            phase -= phase >= 1.0f ? 1.0f : 0.0f;
            aheadPhase[j] = phase;
        }
        aheadEnd = phase;
        for (int q = k; q < k + 8; q += Lanes<W>::count)
        {
            const W p = loadLanes<W> (aheadPhase + q);
            storeLanes (aheadL + q, sinTurnsLanes (p));
            storeLanes (aheadR + q, sinTurnsLanes (p + v.flutterLead));
        }
        aheadCount = k + 8;
        aheadInc = v.flutterInc;
        aheadLead = v.flutterLead;
    }

    // The age low-pass on the run's plain reads, one sample after another, and the
    // hiss, the rest of it drawn here: the generator's chain runs beside the
    // low-pass's. The result is both the output tap and the feedback.
    template <class W>
    void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        // The next run's flutter, as far as this run went, from its last phase;
        // in part beside the chains below.
        aheadCount = 0;
        if (v.shape && frozen && n > 0)
        {
            // Out of a freeze the low-pass takes up the read where it is (its state
            // is from before the freeze) and ages it from there.
            ageLp[0] = t.yL[0];
            ageLp[1] = t.yR[0];
        }
        frozen = ! v.shape;
        if (v.shape)
        {
            float lpL = ageLp[0];
            float lpR = ageLp[1];
            const auto age = [&] (int j, float nL, float nR) {
                lpL += (t.yL[j] - lpL) * v.cAge;
                lpR += (t.yR[j] - lpR) * v.cAge;
                const float yl = lpL + nL * v.hissAmp;
                const float yr = lpR + nR * v.hissAmp;
                t.yL[j] = t.outL[j] = yl;
                t.yR[j] = t.outR[j] = yr;
            };
            int j = 0;
            for (; j < drawn; ++j)
                age (j, hissL[j], hissR[j]);
            std::uint32_t rng = e.rng;
            for (; j < n; ++j)
            {
                const float nL = noise (rng);
                const float nR = noise (rng);
                age (j, nL, nR);
                if ((j & 7) == 7)
                    flutterAhead<W> (v, aheadCount);
            }
            e.rng = rng;
            ageLp[0] = lpL;
            ageLp[1] = lpR;
        }
        drawn = step = 0;
        while (aheadCount < n)
            flutterAhead<W> (v, aheadCount);
    }
};
} // namespace cv
