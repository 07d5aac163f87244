#pragma once

// DBUCKET: a bucket-brigade line. Its fourth-order low-pass darkens as the delay
// grows (a longer line means a slower clock): the corner follows the glided delay,
// 2600 Hz x brightness at 0.4 s, held to 900 Hz .. 11 kHz. BBD AGE (P1) adds clock
// noise that rises with the signal level; BRIGHT (P2) scales the corner 0.55 .. 1.45.

#include "engine/Machine.h"

namespace cv
{
struct DBucket : MachineBase
{
    static constexpr float kDamping1 = 1.6129032f; // 1 / 0.62
    static constexpr float kDamping2 = 1.1111112f; // 1 / 0.9

    // Its hooks run a whole run up to the read before the loop writes it (EngineLoop.h).
    static constexpr bool kTiled = true;

    struct Values
    {
        float brightness; // 0.55 .. 1.45
        float noiseAmp;   // 0.0025 x BBD AGE
        bool shape;       // off with INFINITE: the read passes unchanged
        // While the delay glide has settled on its target, delaySm cannot change
        // within the sub-block, so the corner is worked out once here.
        bool settled;
        Svf c1, c2;       // coefficients of bbd1 and bbd2 when settled
    };

    // Corner for a glided delay of delaySamples, Hz.
    static float corner (float delaySamples, float sr, float brightness) noexcept
    {
        const float seconds = std::max (0.02f, delaySamples / sr);
        const float fc = std::sqrt (0.4f / seconds) * 2600.0f * brightness;
        return std::min (11000.0f, std::max (900.0f, fc));
    }

    static void coefficients (Svf& s1, Svf& s2, float fc, float sr) noexcept
    {
        updateSvf (s1, sr, fc, kDamping1);
        updateSvf (s2, sr, 1.1f * fc, kDamping2);
    }

    static Values values (const Engine& e) noexcept
    {
        Values v;
        v.brightness = 0.9f * e.bv.p2 + 0.55f;
        v.noiseAmp = 0.0025f * e.bv.p1;
        v.shape = ! e.bv.infinite;
        // The glide moves monotonically towards its target, so once it rounds to
        // the target as a float it rounds there for every later sample.
        v.settled = (float) e.delayGlide == e.sb.D;
        v.c1 = v.c2 = Svf {};
        if (v.settled)
            coefficients (v.c1, v.c2, corner (e.sb.D, e.sr, v.brightness), e.sr);
        return v;
    }

    static void setCoefficients (Svf& s, const Svf& from) noexcept
    {
        s.g = from.g;
        s.k = from.k;
        s.a1 = from.a1;
        s.a2 = from.a2;
        s.a3 = from.a3;
    }

    static Taps read (Engine& e, Pair d, const Values& v) noexcept
    {
        Pair y = readPlainPair (e, d);
        if (! v.shape)
            return { y, y };

        Engine::Chan& cl = e.ch[0];
        Engine::Chan& cr = e.ch[1];
        // Both channels share the glided delay, hence the corner: worked out once.
        if (v.settled)
        {
            setCoefficients (cl.bbd1, v.c1);
            setCoefficients (cl.bbd2, v.c2);
        }
        else
        {
            coefficients (cl.bbd1, cl.bbd2, corner (e.delaySm, e.sr, v.brightness), e.sr);
        }
        setCoefficients (cr.bbd1, cl.bbd1);
        setCoefficients (cr.bbd2, cl.bbd2);

        const float lpL = stepSvf (cl.bbd2, stepSvf (cl.bbd1, y[0]).lp).lp;
        const float lpR = stepSvf (cr.bbd2, stepSvf (cr.bbd1, y[1]).lp).lp;

        // Clock noise, louder with the signal; left channel first.
        const float nL = noise (e.rng);
        const float nR = noise (e.rng);
        y = makePair (lpL + nL * v.noiseAmp * (std::fabs (lpL) + 0.3f),
                      lpR + nR * v.noiseAmp * (std::fabs (lpR) + 0.3f));
        return { y, y };
    }
};
} // namespace cv
