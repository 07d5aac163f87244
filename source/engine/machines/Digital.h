#pragma once

// DIGITAL, the reference machine: a clean read with an optional four-stage
// all-pass diffuser (SMEAR, P1) and a random wander that replaces the sine
// modulation in part (MOD WAVE, P2).

#include "engine/Machine.h"

namespace cv
{
struct Digital : MachineBase
{
    struct Values
    {
        float smear;               // all-pass coefficient, 0..0.65
        bool diffuse;              // smear > 0.001
        float wave;                // 0..1
        bool wanders;              // wave > 0.02
        std::int32_t wanderPeriod; // samples between random targets
        float wanderCoef;          // wander glide per sample
    };

    static Values values (const Engine& e) noexcept
    {
        Values v;
        v.smear = 0.65f * e.bv.p1;
        v.diffuse = v.smear > 0.001f;
        v.wave = e.bv.p2;
        v.wanders = v.wave > 0.02f;
        v.wanderPeriod = std::max (1, (int) (e.sr / std::max (0.1f, 2.0f * e.bv.lfoHz)));
        v.wanderCoef = (float) -std::expm1 (-6.0 * (double) e.bv.lfoHz / (double) e.sr);
        return v;
    }

    static Pair modulation (Engine& e, const Values& v) noexcept
    {
        if (! v.wanders)
            return MachineBase::modulation (e, v);

        // ">=" rather than "==": a faster SPEED may shorten the period mid-count.
        if (++e.wanderCount >= v.wanderPeriod)
        {
            e.wanderCount = 0;
            e.wanderTarget = noise (e.rng);
        }
        e.wander += (e.wanderTarget - e.wander) * v.wanderCoef;
        const float random = v.wave * e.wander;
        const Pair sine = sinTurns (makePair (e.lfoPhase, e.lfoPhase + 0.25f * e.bv.w));
        // The random part moves the two channels in opposite directions.
        return 1.0f + (1.0f - v.wave) * sine + makePair (random, -random);
    }

    static Taps read (Engine& e, Pair d, const Values& v) noexcept
    {
        Pair y = readPlainPair (e, d);
        if (v.diffuse)
        {
            // Both channels' stages have the same lengths and positions.
            for (int k = 0; k < 4; ++k)
            {
                auto& stageL = e.ch[0].ap[k];
                auto& stageR = e.ch[1].ap[k];
                const std::int32_t pos = stageL.pos;
                float& slotL = stageL.buf[(size_t) pos];
                float& slotR = stageR.buf[(size_t) pos];
                const Pair out = makePair (slotL, slotR) - v.smear * y;
                const Pair stored = y + v.smear * out;
                slotL = stored[0];
                slotR = stored[1];
                const std::int32_t next = pos + 1 == (std::int32_t) stageL.buf.size() ? 0 : pos + 1;
                stageL.pos = stageR.pos = next;
                y = out;
            }
        }
        return { y, y };
    }
};
} // namespace cv
