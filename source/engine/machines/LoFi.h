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

    static Taps read (Engine& e, Pair d, const Values& v) noexcept
    {
        const Pair y = readPlainPair (e, d);
        Engine::Chan& cl = e.ch[0];
        Engine::Chan& cr = e.ch[1];

        // Both channels start their hold phase together at a reset and step alike,
        // but each keeps its own phase field.
        for (int c = 0; c < 2; ++c)
        {
            Engine::Chan& ch = e.ch[c];
            ch.holdPhase += v.holdInc;
            if (ch.holdPhase >= 1.0f)
            {
                ch.holdPhase -= 1.0f;
                ch.held = quantise (y[c], v.levels);
            }
        }

        Pair out = makePair (cl.held, cr.held);
        if (v.band)
        {
            Pair hp = makePair (cl.lofiHp, cr.lofiHp);
            Pair lp = makePair (cl.lofiLp, cr.lofiLp);
            hp += (out - hp) * v.cHp;
            lp += ((out - hp) - lp) * v.cLp;
            cl.lofiHp = hp[0];
            cr.lofiHp = hp[1];
            cl.lofiLp = lp[0];
            cr.lofiLp = lp[1];
            out = lp;
        }

        // Noise on every pass, with INFINITE too; left channel first.
        const float nL = noise (e.rng);
        const float nR = noise (e.rng);
        out += makePair (nL, nR) * v.noiseAmp;
        return { out, out };
    }
};
} // namespace cv
