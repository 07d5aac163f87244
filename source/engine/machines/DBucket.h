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
    static constexpr const char* kName = "DBUCKET"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .shapeTile = true };

    Svf bbd1[2], bbd2[2]; // the two low-pass stages per channel
    bool frozen = false;  // the last run was frozen (INFINITE): the filters stood still
    bool shaped = false;  // a run went through the filters since the last reset or entry
    std::int32_t leaving = 0; // samples still to go of the filters' fade out of a freeze's start
    float rawL[Tile::kLength] {}, rawR[Tile::kLength] {}; // the run's reads while they fade

    void reset() noexcept
    {
        for (int c = 0; c < 2; ++c)
            bbd1[c].ic1 = bbd1[c].ic2 = bbd2[c].ic1 = bbd2[c].ic2 = 0.0f;
        frozen = shaped = false;
        leaving = 0;
    }

    void enter (const EngineCore&) noexcept { reset(); }

    static constexpr float kDamping1 = 1.6129032f; // 1 / 0.62
    static constexpr float kDamping2 = 1.1111112f; // 1 / 0.9

    struct Values
    {
        float brightness; // 0.55 .. 1.45
        float noiseAmp;   // 0.0025 x BBD AGE
        bool shape;       // off with INFINITE: the read passes unchanged
        std::int32_t leaveLength; // into a freeze the filtered sound fades to the read over this, samples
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

    static Values values (const EngineCore& e) noexcept
    {
        Values v;
        v.brightness = 0.9f * e.bv.p2 + 0.55f;
        v.noiseAmp = 0.0025f * e.bv.p1;
        v.shape = ! e.bv.infinite;
        v.leaveLength = std::max (1, (int) (0.02f * e.sr));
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

    // The read is the loop's plain one; the low-pass and the clock noise run on the
    // whole run: the filters sample by sample, the noise drawn in sample
    // order (left, then right), the mix four samples at a time.
    template <class W>
    void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        if (v.shape && frozen && n > 0)
        {
            // Out of a freeze the filters take up the read where it is (their states
            // are from before the freeze): settled on it, their output is the read.
            const float first[2] = { t.yL[0], t.yR[0] };
            for (int c = 0; c < 2; ++c)
            {
                bbd1[c].ic1 = bbd2[c].ic1 = 0.0f;
                bbd1[c].ic2 = bbd2[c].ic2 = first[c];
            }
        }
        // Into a freeze the filters leave the loop over leaveLength rather than at
        // once (a step from the filtered sound to the read).
        if (! v.shape && ! frozen && shaped)
            leaving = v.leaveLength;
        if (v.shape)
            leaving = 0;
        frozen = ! v.shape;
        if (! v.shape && leaving <= 0)
            return;
        if (leaving > 0)
        {
            std::copy_n (t.yL, n, rawL);
            std::copy_n (t.yR, n, rawR);
        }
        shaped = true;

        // The clock noise is drawn in the filters' loop, in sample order (left, then
        // right): the generator's chain runs beside the filters' instead of after them.
        alignas (16) float nL[Tile::kLength] = {}, nR[Tile::kLength] = {};
        Svf l1 = bbd1[0], l2 = bbd2[0], r1 = bbd1[1], r2 = bbd2[1];
        if (v.settled)
        {
            setCoefficients (l1, v.c1);
            setCoefficients (l2, v.c2);
            setCoefficients (r1, v.c1);
            setCoefficients (r2, v.c2);
            // The four filters side by side, stepSvf's arithmetic lane by lane: lanes 0
            // and 1 the first stage of a sample (left, right), lanes 2 and 3 the second
            // stage one sample behind, on the first stage's low-pass of the sample before.
            const Vec4 a1 { v.c1.a1, v.c1.a1, v.c2.a1, v.c2.a1 };
            const Vec4 a2 { v.c1.a2, v.c1.a2, v.c2.a2, v.c2.a2 };
            const Vec4 a3 { v.c1.a3, v.c1.a3, v.c2.a3, v.c2.a3 };
            Vec4 ic1 { l1.ic1, r1.ic1, l2.ic1, r2.ic1 };
            Vec4 ic2 { l1.ic2, r1.ic2, l2.ic2, r2.ic2 };
            Vec4 lp {};
            const auto step = [&] (Vec4 x) {
                const Vec4 d = x - ic2;
                const Vec4 bp = a1 * ic1 + a2 * d;
                lp = ic2 + a2 * ic1 + a3 * d;
                ic1 = 2.0f * bp - ic1;
                ic2 = 2.0f * lp - ic2;
            };
            // The run's first sample moves the first stage only, one step past its last
            // the second stage only.
            {
                const Vec4 held1 = ic1, held2 = ic2;
                step (Vec4 { t.yL[0], t.yR[0], 0.0f, 0.0f });
                ic1 = __builtin_shufflevector (ic1, held1, 0, 1, 6, 7);
                ic2 = __builtin_shufflevector (ic2, held2, 0, 1, 6, 7);
                nL[0] = noise (e.rng);
                nR[0] = noise (e.rng);
            }
            for (int j = 1; j < n; ++j)
            {
                step (__builtin_shufflevector (Vec4 { t.yL[j], t.yR[j], 0.0f, 0.0f }, lp, 0, 1, 4, 5));
                t.outL[j - 1] = lp[2];
                t.outR[j - 1] = lp[3];
                nL[j] = noise (e.rng);
                nR[j] = noise (e.rng);
            }
            {
                const Vec4 held1 = ic1, held2 = ic2;
                step (__builtin_shufflevector (Vec4 {}, lp, 0, 1, 4, 5));
                ic1 = __builtin_shufflevector (held1, ic1, 0, 1, 6, 7);
                ic2 = __builtin_shufflevector (held2, ic2, 0, 1, 6, 7);
                t.outL[n - 1] = lp[2];
                t.outR[n - 1] = lp[3];
            }
            l1.ic1 = ic1[0];
            r1.ic1 = ic1[1];
            l2.ic1 = ic1[2];
            r2.ic1 = ic1[3];
            l1.ic2 = ic2[0];
            r1.ic2 = ic2[1];
            l2.ic2 = ic2[2];
            r2.ic2 = ic2[3];
        }
        else
        {
            // Both channels share the glided delay, hence the corner: worked out once.
            for (int j = 0; j < n; ++j)
            {
                coefficients (l1, l2, corner (t.delay[j], e.sr, v.brightness), e.sr);
                setCoefficients (r1, l1);
                setCoefficients (r2, l2);
                t.outL[j] = stepSvf (l2, stepSvf (l1, t.yL[j]).lp).lp;
                t.outR[j] = stepSvf (r2, stepSvf (r1, t.yR[j]).lp).lp;
                nL[j] = noise (e.rng);
                nR[j] = noise (e.rng);
            }
        }
        bbd1[0] = l1;
        bbd2[0] = l2;
        bbd1[1] = r1;
        bbd2[1] = r2;

        // Clock noise, louder with the signal.
        const Vec4 amp = splat (v.noiseAmp);
        CV_VEC4_CONSTANT (quietShare, 0.3f); // noise at 0.3 x amp in silence
        for (int j = 0; j < n; j += 4)
        {
            const Vec4 lpL = load4 (t.outL + j), lpR = load4 (t.outR + j);
            const Vec4 yl = lpL + load4 (nL + j) * amp * (abs4 (lpL) + quietShare);
            const Vec4 yr = lpR + load4 (nR + j) * amp * (abs4 (lpR) + quietShare);
            store4 (t.outL + j, yl);
            store4 (t.outR + j, yr);
            store4 (t.yL + j, yl);
            store4 (t.yR + j, yr);
        }
        if (leaving > 0)
        {
            for (int j = 0; j < n; ++j)
            {
                const float kept = (float) std::max (0, leaving - j - 1) / (float) v.leaveLength;
                t.outL[j] = t.yL[j] = rawL[j] + (t.yL[j] - rawL[j]) * kept;
                t.outR[j] = t.yR[j] = rawR[j] + (t.yR[j] - rawR[j]) * kept;
            }
            leaving = std::max (0, leaving - n);
        }
    }
};
} // namespace cv
