#pragma once

// DIGITAL, the reference machine: a clean read with an optional four-stage
// all-pass diffuser (SMEAR, P1) and a random wander that replaces the sine
// modulation in part (MOD WAVE, P2).

#include "engine/Machine.h"

#include <cstring>
#include <vector>

namespace cv
{
struct Digital : MachineBase
{
    static constexpr const char* kName = "DIGITAL"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .modulationOffset = true, .shapeTile = true };

    // One SMEAR all-pass stage.
    struct AllPass
    {
        std::vector<float> buf;
        std::int32_t pos = 0;
    };

    // SMEAR stages per channel: 113, 337, 591, 887 samples at 48 kHz.
    static constexpr int kDiffuserBase[4] = { 113, 337, 591, 887 };
    AllPass ap[2][4];

    static int diffuserLength (float sampleRate, int stage) noexcept
    {
        return std::max (1, (int) (sampleRate * (float) kDiffuserBase[stage] / 48000.0f));
    }

    void prepare (float sampleRate)
    {
        for (auto& channel : ap)
            for (int k = 0; k < 4; ++k)
            {
                channel[k].buf.assign ((size_t) diffuserLength (sampleRate, k), 0.0f);
                channel[k].pos = 0;
            }
    }

    void reset() noexcept
    {
        for (auto& channel : ap)
            for (auto& stage : channel)
                std::fill (stage.buf.begin(), stage.buf.end(), 0.0f);
        rising.stop();
    }

    // The stages hold the last 40 ms it diffused (at most 1928 samples at 48 kHz).
    void enter (const EngineCore& e) noexcept
    {
        reset();
        rising.begin (e);
    }

    // The stages take their first input in rising (see EntryRamp).
    EntryRamp rising;

    struct Values
    {
        float smear;               // all-pass coefficient, 0..0.65
        bool diffuse;              // smear > 0.001
        float wave;                // 0..1
        bool wanders;              // wave > 0.02
        std::int32_t wanderPeriod; // samples between random targets
        float wanderCoef;          // wander glide per sample
    };

    static Values values (const EngineCore& e) noexcept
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

    // The random part of the modulation, one sample on: it moves the two channels
    // in opposite directions (+ left, - right). wander: the engine's, or the
    // loop's copy of it.
    static float modulationOffset (EngineCore& e, const Values& v, Wander& wander) noexcept
    {
        if (! v.wanders)
            return 0.0f;
        return v.wave * wander.step (e.rng, v.wanderPeriod, v.wanderCoef);
    }

    static float sineScale (const Values& v) noexcept { return v.wanders ? 1.0f - v.wave : 1.0f; }

    // SMEAR: the four all-pass stages, each over the run's reads in turn (a stage
    // depends only on its own buffer and its input, so stage by stage gives the
    // same values as sample by sample). Then the output is the feedback value.
    template <class W>
    void shapeTile (EngineCore&, const Values& v, Tile& t, int n) noexcept
    {
        if (v.diffuse && rising.running())
            diffuseRising (v.smear, t.yL, t.yR, n);
        else if (v.diffuse)
            for (int k = 0; k < 4; ++k)
                diffuse<W> (ap[0][k], ap[1][k], v.smear, t.yL, t.yR, n);
        rising.advance (n);
        std::memcpy (t.outL, t.yL, sizeof (float) * (size_t) n);
        std::memcpy (t.outR, t.yR, sizeof (float) * (size_t) n);
    }

private:
    // The four stages while what enters them rises, one sample after another.
    void diffuseRising (float smear, float* yL, float* yR, int n) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            AllPass& stageL = ap[0][k];
            AllPass& stageR = ap[1][k];
            const int size = (int) stageL.buf.size();
            int pos = stageL.pos;
            for (int j = 0; j < n; ++j)
            {
                const float g = rising.gain (j);
                const float ol = stageL.buf[(size_t) pos] - smear * yL[j];
                const float orr = stageR.buf[(size_t) pos] - smear * yR[j];
                stageL.buf[(size_t) pos] = g * (yL[j] + smear * ol);
                stageR.buf[(size_t) pos] = g * (yR[j] + smear * orr);
                yL[j] = ol;
                yR[j] = orr;
                pos = pos + 1 == size ? 0 : pos + 1;
            }
            stageL.pos = stageR.pos = pos;
        }
    }

    // Samples k .. span - 1 of a stretch that does not wrap (b: its first slot, y:
    // its first sample), Lanes<V>::count at a time while they last; returns where
    // it stopped.
    template <class V>
    static int diffuseLanes (float* bl, float* br, float smear, float* yL, float* yR, int k, int span) noexcept
    {
        const V c = Lanes<V>::all (smear);
        for (; k + Lanes<V>::count <= span; k += Lanes<V>::count)
        {
            V x = loadLanes<V> (yL + k);
            V out = loadLanes<V> (bl + k) - c * x;
            storeLanes (bl + k, x + c * out);
            storeLanes (yL + k, out);
            x = loadLanes<V> (yR + k);
            out = loadLanes<V> (br + k) - c * x;
            storeLanes (br + k, x + c * out);
            storeLanes (yR + k, out);
        }
        return k;
    }

    // One stage on n samples of both channels, in place. The two channels' stages
    // have the same length and position. Within a stretch that does not wrap, each
    // slot is read and written once, so a vector of W goes at a time, then four.
    template <class W>
    static void diffuse (AllPass& stageL, AllPass& stageR, float smear, float* yL, float* yR, int n) noexcept
    {
        float* const bl = stageL.buf.data();
        float* const br = stageR.buf.data();
        const int size = (int) stageL.buf.size();
        int pos = stageL.pos;
        for (int j = 0; j < n;)
        {
            const int span = std::min (n - j, size - pos);
            // k counts from slot pos of the stages and sample j of the run.
            int k = diffuseLanes<W> (bl + pos, br + pos, smear, yL + j, yR + j, 0, span);
            k = diffuseLanes<Vec4> (bl + pos, br + pos, smear, yL + j, yR + j, k, span);
            for (; k < span; ++k)
            {
                const float xl = yL[j + k], xr = yR[j + k];
                const float ol = bl[pos + k] - smear * xl;
                const float orr = br[pos + k] - smear * xr;
                bl[pos + k] = xl + smear * ol;
                br[pos + k] = xr + smear * orr;
                yL[j + k] = ol;
                yR[j + k] = orr;
            }
            j += span;
            pos += span;
            if (pos == size)
                pos = 0;
        }
        stageL.pos = stageR.pos = pos;
    }
};
} // namespace cv
