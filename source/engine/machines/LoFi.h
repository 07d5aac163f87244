#pragma once

// LO-FI: sample-and-hold and bit-depth reduction inside the loop, then a narrow
// band and a little noise: BITS (P1), RATE (P2), GRIT narrows the band and adds
// the noise. Every pass degrades the repeats a little more.

#include "engine/Machine.h"

namespace cv
{
struct LoFi : MachineBase
{
    struct Values
    {
        float levels;     // quantiser steps per unit: 65536 at BITS 0, 11.3 at BITS 1
        float holdInc;    // hold rate / sr, turns per sample (at most 1)
        float cHp;        // one-pole coefficient, band high-pass (250 .. 550 Hz)
        float cLp;        // one-pole coefficient, band low-pass (5 .. 3 kHz)
        float noiseAmp;   // 0 .. 0.002, full scale
        bool band;        // off with INFINITE: the held value passes unfiltered
    };

    // Its hooks run a whole run up to the read before the loop writes it (EngineLoop.h).
    static constexpr bool kTiled = true;

    static Values values (const Engine& e) noexcept
    {
        const float grit = e.bv.grit;
        const float slow = 1.0f - e.bv.p2;
        const float holdHz = 1500.0f + 30000.0f * slow * slow; // independent of the host rate
        Values v;
        v.levels = std::exp2 (16.0f - 12.5f * e.bv.p1);
        // Above the host rate every sample is taken; capping the step keeps the
        // phase inside 0..1 instead of letting it climb for ever.
        v.holdInc = std::min (1.0f, holdHz / e.sr);
        v.cHp = onePoleForHz (e.sr, 250.0f + 300.0f * grit);
        v.cLp = onePoleForHz (e.sr, 5000.0f - 2000.0f * grit);
        v.noiseAmp = 0.002f * grit;
        v.band = ! e.bv.infinite;
        return v;
    }

    // The held value as a multiple of 1 / levels; halves round away from zero.
    static float quantise (float y, float levels) noexcept { return std::round (y * levels) / levels; }

    // The read is the loop's plain one; hold, quantiser and band go sample by
    // sample over the run, the noise is drawn in the per-sample order (left, then
    // right) and added four samples at a time.
    static void shapeTile (Engine& e, const Values& v, Tile& t, int n) noexcept
    {
        Engine::Chan& cl = e.ch[0];
        Engine::Chan& cr = e.ch[1];
        // Both channels start their hold phase together at a reset and step alike,
        // but each keeps its own phase field.
        float phaseL = cl.holdPhase, phaseR = cr.holdPhase;
        float heldL = cl.held, heldR = cr.held;
        float hpL = cl.lofiHp, hpR = cr.lofiHp, lpL = cl.lofiLp, lpR = cr.lofiLp;
        for (int j = 0; j < n; ++j)
        {
            phaseL += v.holdInc;
            if (phaseL >= 1.0f)
            {
                phaseL -= 1.0f;
                heldL = quantise (t.yL[j], v.levels);
            }
            phaseR += v.holdInc;
            if (phaseR >= 1.0f)
            {
                phaseR -= 1.0f;
                heldR = quantise (t.yR[j], v.levels);
            }
            float outL = heldL, outR = heldR;
            if (v.band)
            {
                hpL += (outL - hpL) * v.cHp;
                hpR += (outR - hpR) * v.cHp;
                lpL += ((outL - hpL) - lpL) * v.cLp;
                lpR += ((outR - hpR) - lpR) * v.cLp;
                outL = lpL;
                outR = lpR;
            }
            t.outL[j] = outL;
            t.outR[j] = outR;
        }
        cl.holdPhase = phaseL;
        cr.holdPhase = phaseR;
        cl.held = heldL;
        cr.held = heldR;
        cl.lofiHp = hpL;
        cr.lofiHp = hpR;
        cl.lofiLp = lpL;
        cr.lofiLp = lpR;

        // Noise on every pass, with INFINITE too.
        alignas (16) float nL[Tile::kLength] = {}, nR[Tile::kLength] = {};
        for (int j = 0; j < n; ++j)
        {
            nL[j] = noise (e.rng);
            nR[j] = noise (e.rng);
        }
        const Pair amp = splat (v.noiseAmp);
        for (int j = 0; j < n; j += 4)
        {
            const Pair yl = load4 (t.outL + j) + load4 (nL + j) * amp;
            const Pair yr = load4 (t.outR + j) + load4 (nR + j) * amp;
            store4 (t.outL + j, yl);
            store4 (t.outR + j, yr);
            store4 (t.yL + j, yl);
            store4 (t.yR + j, yr);
        }
    }
};
} // namespace cv
