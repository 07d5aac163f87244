#pragma once

// LO-FI: sample-and-hold and bit-depth reduction inside the loop, then a narrow
// band and a little noise: BITS (P1), RATE (P2), GRIT narrows the band and adds
// the noise. Every pass degrades the repeats a little more.

#include "engine/Machine.h"

namespace cv
{
struct LoFi : MachineBase
{
    static constexpr const char* kName = "LO-FI"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .shapeTile = true };

    // One channel's hold and band.
    struct Hold
    {
        float held = 0.0f;      // held sample
        float phase = 1.0f;     // 0..1; at 1 a new sample is taken at once
        float lp = 0.0f, hp = 0.0f; // band
    };

    Hold hold[2]; // left, right

    void reset() noexcept
    {
        for (auto& h : hold)
            h = Hold {};
    }

    // The held sample and the band are the sound it left with.
    void enter (const EngineCore&) noexcept { reset(); }

    struct Values
    {
        float levels;     // quantiser steps per unit: 65536 at BITS 0, 11.3 at BITS 1
        float holdInc;    // hold rate / sr, turns per sample (at most 1)
        float cHp;        // one-pole coefficient, band high-pass (250 .. 550 Hz)
        float cLp;        // one-pole coefficient, band low-pass (5 .. 3 kHz)
        float noiseAmp;   // 0 .. 0.002, full scale
        bool band;        // off with INFINITE: the held value passes unfiltered
    };

    static Values values (const EngineCore& e) noexcept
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

    // quantise() on a vector of values at once, the same value bit for bit: the
    // magnitude's integer part by conversion, one up from a fraction of a half;
    // from 2^23 up (and NaN) the magnitude is its own rounding.
    template <class W>
    CV_LANES_INLINE static W quantiseLanes (W y, W levels) noexcept
    {
        CV_LANES_CONSTANT (W, half, 0.5f);
        CV_LANES_CONSTANT (W, one, 1.0f);
        CV_LANES_CONSTANT (W, zero, 0.0f);
        CV_LANES_CONSTANT (W, integral, 8388608.0f);
        const W x = y * levels;
        const W ax = absLanes (x);
        const W whole = __builtin_convertvector (__builtin_convertvector (ax, typename Lanes<W>::Mask), W);
        const W up = selectLanes<W> (ax - whole >= half, one, zero);
        const W r = selectLanes<W> (ax < integral, whole + up, ax);
        return copySignLanes (r, x) / levels;
    }

    // The read is the loop's plain one; the quantised values of the run come
    // first, a vector of W at a time (a take only picks one). Then hold, band and the
    // noise draws go sample by sample over the run in one pass, so the band's
    // chain and the generator's run side by side; the noise is drawn in sample
    // order (left, then right) and added four samples at a time.
    template <class W>
    void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        alignas (32) float qL[Tile::kLength], qR[Tile::kLength];
        const W levels = Lanes<W>::all (v.levels);
        for (int j = 0; j < n; j += Lanes<W>::count)
        {
            storeLanes (qL + j, quantiseLanes (loadLanes<W> (t.yL + j), levels));
            storeLanes (qR + j, quantiseLanes (loadLanes<W> (t.yR + j), levels));
        }

        // The generator's states after each draw; noise() of a draw is its value
        // from that state, worked out four at a time below.
        alignas (16) std::uint32_t nL[Tile::kLength], nR[Tile::kLength];
        std::uint32_t rng = e.rng;
        Hold& cl = hold[0];
        Hold& cr = hold[1];
        // Both channels start their hold phase together at a reset and step alike,
        // but each keeps its own phase field.
        float phaseL = cl.phase, phaseR = cr.phase;
        float heldL = cl.held, heldR = cr.held;
        float hpL = cl.hp, hpR = cr.hp, lpL = cl.lp, lpR = cr.lp;
        for (int j = 0; j < n; ++j)
        {
            phaseL += v.holdInc;
            if (phaseL >= 1.0f)
            {
                phaseL -= 1.0f;
                heldL = qL[j];
            }
            phaseR += v.holdInc;
            if (phaseR >= 1.0f)
            {
                phaseR -= 1.0f;
                heldR = qR[j];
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
            noise (rng);
            nL[j] = rng;
            noise (rng);
            nR[j] = rng;
        }
        e.rng = rng;
        cl.phase = phaseL;
        cr.phase = phaseR;
        cl.held = heldL;
        cr.held = heldR;
        cl.hp = hpL;
        cr.hp = hpR;
        cl.lp = lpL;
        cr.lp = lpR;
        for (int j = n; j < ((n + 3) & ~3); ++j)
            nL[j] = nR[j] = 1u << 23; // a value of 0

        // Noise on every pass, with INFINITE too.
        const Vec4 amp = splat (v.noiseAmp);
        const auto value = [] (const std::uint32_t* state) {
            CV_VEC4_CONSTANT (scale, 1.0f / 8388608.0f);
            CV_VEC4_CONSTANT (one, 1.0f);
            Mask4 r;
            std::memcpy (&r, state, sizeof r);
            return toFloat (r & 0xffffff) * scale - one;
        };
        for (int j = 0; j < n; j += 4)
        {
            const Vec4 yl = load4 (t.outL + j) + value (nL + j) * amp;
            const Vec4 yr = load4 (t.outR + j) + value (nR + j) * amp;
            store4 (t.outL + j, yl);
            store4 (t.outR + j, yr);
            store4 (t.yL + j, yl);
            store4 (t.yR + j, yr);
        }
    }
};
} // namespace cv
