#pragma once

// ICE: pitch-shifted repeats inside the loop: INTERVAL (P1), BLEND (P2).
// Each channel's read is written into its grain buffer and read back by two taps
// whose distance sweeps at (1 - ratio) samples per sample over a 70 ms window;
// their sine windows sit half a period apart, so each tap jumps back while its
// window is closed. The shifted sound is also the feedback, so every repeat is
// shifted once more than the one before.

#include "engine/Machine.h"
#include "shared/MachineTables.h"

#include <cstring>
#include <vector>

namespace cv
{
struct Ice : MachineBase
{
    static constexpr Hooks kHooks { .shapeTile = true };

    // Grain buffers, 0.2 s each; both channels share one write index.
    std::vector<float> grain[2];
    std::int32_t grainSize = 0;
    std::int32_t grainPos = 0;
    float grainLen = 0.0f;          // window, samples (70 ms)
    float grainPhase[2] = { 0.0f, 0.0f }; // head A's window phase per channel, 0..1

    void prepare (float sampleRate)
    {
        grainSize = (int) (sampleRate * 0.2f) + 16;
        for (auto& g : grain)
            g.assign ((size_t) grainSize, 0.0f);
        grainPos = 0;
        grainLen = sampleRate * 0.07f;
        grainPhase[0] = grainPhase[1] = 0.0f;
    }

    // Silence in every slot a grain tap can still read: the taps reach at most a
    // window and 6 samples behind the write index, and older slots are written
    // again before a tap reaches them.
    void reset() noexcept
    {
        const std::int32_t reach = std::min (grainSize, (std::int32_t) grainLen + 8);
        for (auto& g : grain)
            clearBehind (g.data(), grainSize, grainPos, 1, reach);
    }

    void enter (const EngineCore&) noexcept { reset(); }

    struct Values
    {
        Vec4 phaseInc;       // window phase step per sample and channel: (1 - ratio) / grainLen
        Vec4 windowLen;      // grainLen per channel, samples
        float shiftedGain;   // blend / norm
        float plainGain;     // (1 - blend) / norm
    };

    Values values (const EngineCore& e) const noexcept
    {
        const float ratio = std::exp2 ((float) iceSemis (e.bv.p1) / 12.0f);
        const float b = e.bv.p2;
        const float norm = std::sqrt ((1.0f - b) * (1.0f - b) + b * b); // 0.707 .. 1
        const float lenL = grainLen, lenR = grainLen;
        Values v;
        v.phaseInc = leftRight (lenL > 0.0f ? (1.0f - ratio) / lenL : 0.0f, lenR > 0.0f ? (1.0f - ratio) / lenR : 0.0f);
        v.windowLen = leftRight (lenL, lenR);
        v.shiftedGain = b / norm;
        v.plainGain = (1.0f - b) / norm;
        return v;
    }

    // x - floor(x) for x in [-1, 2): the phase moves by less than a turn at a time.
    static Vec4 wrapTurn (Vec4 x) noexcept
    {
        const Mask4 one = (Mask4) splat (1.0f);
        x += (Vec4) ((x < 0.0f) & one);
        return x - (Vec4) ((x >= 1.0f) & one);
    }

    // sin(pi x) for window phases x in [0, 1], by symmetry about 0.5 from the same
    // series as sinTurns on [0, pi / 2] (error below 3e-7).
    static Vec4 windowSin (Vec4 x) noexcept
    {
        const Vec4 u = select (x < 0.5f, x, 1.0f - x);
        const Vec4 t = u * kPi;
        const Vec4 t2 = t * t;
        return t * (1.0f + t2 * (-1.66666667e-1f + t2 * (8.33333333e-3f + t2 * (-1.98412698e-4f + t2 * (2.75573192e-6f + t2 * -2.50521084e-8f)))));
    }

    // The four slots k - 1 .. k + 2 of a grain buffer, oldest first, wrapped at size.
    static Vec4 slots (const float* g, int k, int size) noexcept
    {
        if ((unsigned) (k - 1) < (unsigned) (size - 3)) // no wrap: one unaligned load
        {
            Vec4 r;
            std::memcpy (&r, g + k - 1, sizeof (float) * 4);
            return r;
        }
        return Vec4 { g[k == 0 ? size - 1 : k - 1], g[k], g[k + 1 >= size ? k + 1 - size : k + 1],
                      g[k + 2 >= size ? k + 2 - size : k + 2] };
    }

    // Four Catmull-Rom reads of the two grain buffers at once: lanes left A, right A,
    // left B, right B, each at a distance d behind the shared grain write index,
    // clamped to [3, grainSize - 4] like every read.
    Vec4 readGrains (Vec4 d) const noexcept
    {
        const int size = grainSize;
        d = select (d > 3.0f, d, splat (3.0f));
        const float maxD = (float) (size - 4);
        d = select (d < maxD, d, splat (maxD));
        const Mask4 di = truncToInt (d);
        const Vec4 df = d - toFloat (di);
        const Mask4 hasFraction = df > 0.0f;
        // p = w - d: slot of y0 and the fraction t towards the next, newer slot.
        Mask4 i = grainPos - di + hasFraction; // the mask is -1 where df > 0
        i += (i < 0) & Mask4 { size, size, size, size };
        const Vec4 t = select (hasFraction, 1.0f - df, splat (0.0f));

        const float* gl = grain[0].data();
        const float* gr = grain[1].data();
        const Vec4 r0 = slots (gl, i[0], size), r1 = slots (gr, i[1], size);
        const Vec4 r2 = slots (gl, i[2], size), r3 = slots (gr, i[3], size);
        // Transpose the four rows into y-1, y0, y1, y2 across the lanes.
        const Vec4 a = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
        const Vec4 b = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
        const Vec4 c = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
        const Vec4 f = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
        const Vec4 ym1 = __builtin_shufflevector (a, b, 0, 1, 4, 5);
        const Vec4 y0 = __builtin_shufflevector (a, b, 2, 3, 6, 7);
        const Vec4 y1 = __builtin_shufflevector (c, f, 0, 1, 4, 5);
        const Vec4 y2 = __builtin_shufflevector (c, f, 2, 3, 6, 7);

        const Vec4 c1 = 0.5f * (y1 - ym1);
        const Vec4 c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const Vec4 c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

    // The read of line A is the loop's plain one (t.y). Each sample of the run then
    // goes into the grain buffers, whose taps read back at least four samples
    // behind, so sample by sample.
    void shapeTile (EngineCore&, const Values& v, Tile& t, int n) noexcept
    {
        float* const gl = grain[0].data();
        float* const gr = grain[1].data();
        const std::int32_t size = grainSize;
        std::int32_t pos = grainPos;
        Vec4 phaseA = leftRight (grainPhase[0], grainPhase[1]);
        // Lanes: A left, A right, B left, B right.
        const Vec4 lens = __builtin_shufflevector (v.windowLen, v.windowLen, 0, 1, 0, 1);
        const Vec4 shifted = splat (v.shiftedGain), plain = splat (v.plainGain);
        for (int j = 0; j < n; ++j)
        {
            gl[pos] = t.yL[j];
            gr[pos] = t.yR[j];
            pos = pos + 1 == size ? 0 : pos + 1;
            grainPos = pos;

            phaseA = wrapTurn (phaseA + v.phaseInc);
            const Vec4 phaseB = wrapTurn (phaseA + 0.5f);

            // Distances in samples behind the write index; the 4 keeps the taps clear
            // of the slot just written.
            const Vec4 phases = __builtin_shufflevector (phaseA, phaseB, 0, 1, 4, 5);
            const Vec4 taps = readGrains (phases * lens + 4.0f);
            // Each window opens and closes once per turn of its phase.
            const Vec4 weighted = taps * windowSin (phases);
            const Vec4 sum = weighted + __builtin_shufflevector (weighted, weighted, 2, 3, 0, 1);
            const Vec4 o = shifted * sum + plain * leftRight (t.yL[j], t.yR[j]);
            t.outL[j] = t.yL[j] = o[0];
            t.outR[j] = t.yR[j] = o[1];
        }
        grainPhase[0] = phaseA[0];
        grainPhase[1] = phaseA[1];
    }
};
} // namespace cv
