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

namespace cv
{
struct Ice : MachineBase
{
    struct Values
    {
        Pair phaseInc;       // window phase step per sample and channel: (1 - ratio) / grainLen
        Pair windowLen;      // grainLen per channel, samples
        float shiftedGain;   // blend / norm
        float plainGain;     // (1 - blend) / norm
    };

    // Its hooks run a whole run up to the read before the loop writes it (EngineLoop.h).
    static constexpr bool kTiled = true;

    static Values values (const Engine& e) noexcept
    {
        const float ratio = std::exp2 ((float) iceSemis (e.bv.p1) / 12.0f);
        const float b = e.bv.p2;
        const float norm = std::sqrt ((1.0f - b) * (1.0f - b) + b * b); // 0.707 .. 1
        const float lenL = e.ch[0].grainLen, lenR = e.ch[1].grainLen;
        Values v;
        v.phaseInc = makePair (lenL > 0.0f ? (1.0f - ratio) / lenL : 0.0f, lenR > 0.0f ? (1.0f - ratio) / lenR : 0.0f);
        v.windowLen = makePair (lenL, lenR);
        v.shiftedGain = b / norm;
        v.plainGain = (1.0f - b) / norm;
        return v;
    }

    // x - floor(x) for x in [-1, 2): the phase moves by less than a turn at a time.
    static Pair wrapTurn (Pair x) noexcept
    {
        const PairMask one = (PairMask) splat (1.0f);
        x += (Pair) ((x < 0.0f) & one);
        return x - (Pair) ((x >= 1.0f) & one);
    }

    // sin(pi x) for window phases x in [0, 1], by symmetry about 0.5 from the same
    // series as sinTurns on [0, pi / 2] (error below 3e-7).
    static Pair windowSin (Pair x) noexcept
    {
        const Pair u = select (x < 0.5f, x, 1.0f - x);
        const Pair t = u * kPi;
        const Pair t2 = t * t;
        return t * (1.0f + t2 * (-1.66666667e-1f + t2 * (8.33333333e-3f + t2 * (-1.98412698e-4f + t2 * (2.75573192e-6f + t2 * -2.50521084e-8f)))));
    }

    // The four slots k - 1 .. k + 2 of a grain buffer, oldest first, wrapped at size.
    static Pair slots (const float* g, int k, int size) noexcept
    {
        if ((unsigned) (k - 1) < (unsigned) (size - 3)) // no wrap: one unaligned load
        {
            Pair r;
            std::memcpy (&r, g + k - 1, sizeof (float) * 4);
            return r;
        }
        return Pair { g[k == 0 ? size - 1 : k - 1], g[k], g[k + 1 >= size ? k + 1 - size : k + 1],
                      g[k + 2 >= size ? k + 2 - size : k + 2] };
    }

    // Four Catmull-Rom reads of the two grain buffers at once: lanes left A, right A,
    // left B, right B, each at a distance d behind the shared grain write index,
    // clamped to [3, grainSize - 4] like every read.
    static Pair readGrains (const Engine& e, Pair d) noexcept
    {
        const int size = e.ch[0].grainSize;
        d = select (d > 3.0f, d, splat (3.0f));
        const float maxD = (float) (size - 4);
        d = select (d < maxD, d, splat (maxD));
        const PairMask di = truncToInt (d);
        const Pair df = d - toFloat (di);
        const PairMask hasFraction = df > 0.0f;
        // p = w - d: slot of y0 and the fraction t towards the next, newer slot.
        PairMask i = e.ch[0].grainPos - di + hasFraction; // the mask is -1 where df > 0
        i += (i < 0) & PairMask { size, size, size, size };
        const Pair t = select (hasFraction, 1.0f - df, splat (0.0f));

        const float* gl = e.ch[0].grain.data();
        const float* gr = e.ch[1].grain.data();
        const Pair r0 = slots (gl, i[0], size), r1 = slots (gr, i[1], size);
        const Pair r2 = slots (gl, i[2], size), r3 = slots (gr, i[3], size);
        // Transpose the four rows into y-1, y0, y1, y2 across the lanes.
        const Pair a = __builtin_shufflevector (r0, r1, 0, 4, 1, 5);
        const Pair b = __builtin_shufflevector (r2, r3, 0, 4, 1, 5);
        const Pair c = __builtin_shufflevector (r0, r1, 2, 6, 3, 7);
        const Pair f = __builtin_shufflevector (r2, r3, 2, 6, 3, 7);
        const Pair ym1 = __builtin_shufflevector (a, b, 0, 1, 4, 5);
        const Pair y0 = __builtin_shufflevector (a, b, 2, 3, 6, 7);
        const Pair y1 = __builtin_shufflevector (c, f, 0, 1, 4, 5);
        const Pair y2 = __builtin_shufflevector (c, f, 2, 3, 6, 7);

        const Pair c1 = 0.5f * (y1 - ym1);
        const Pair c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const Pair c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

    // The read of line A is the loop's plain one (t.y). Each sample of the run then
    // goes into the grain buffers, whose taps read back at least four samples
    // behind, so sample by sample.
    static void shapeTile (Engine& e, const Values& v, Tile& t, int n) noexcept
    {
        // Both channels' grain buffers share one write index (they advance together).
        Engine::Chan& cl = e.ch[0];
        Engine::Chan& cr = e.ch[1];
        float* const gl = cl.grain.data();
        float* const gr = cr.grain.data();
        const std::int32_t size = cl.grainSize;
        std::int32_t pos = cl.grainPos;
        Pair phaseA = makePair (cl.grainPhase, cr.grainPhase);
        // Lanes: A left, A right, B left, B right.
        const Pair lens = __builtin_shufflevector (v.windowLen, v.windowLen, 0, 1, 0, 1);
        const Pair shifted = splat (v.shiftedGain), plain = splat (v.plainGain);
        for (int j = 0; j < n; ++j)
        {
            gl[pos] = t.yL[j];
            gr[pos] = t.yR[j];
            pos = pos + 1 == size ? 0 : pos + 1;
            cl.grainPos = pos;

            phaseA = wrapTurn (phaseA + v.phaseInc);
            const Pair phaseB = wrapTurn (phaseA + 0.5f);

            // Distances in samples behind the write index; the 4 keeps the taps clear
            // of the slot just written.
            const Pair phases = __builtin_shufflevector (phaseA, phaseB, 0, 1, 4, 5);
            const Pair taps = readGrains (e, phases * lens + 4.0f);
            // Each window opens and closes once per turn of its phase.
            const Pair weighted = taps * windowSin (phases);
            const Pair sum = weighted + __builtin_shufflevector (weighted, weighted, 2, 3, 0, 1);
            const Pair o = shifted * sum + plain * makePair (t.yL[j], t.yR[j]);
            t.outL[j] = t.yL[j] = o[0];
            t.outR[j] = t.yR[j] = o[1];
        }
        cr.grainPos = pos;
        cl.grainPhase = phaseA[0];
        cr.grainPhase = phaseA[1];
    }
};
} // namespace cv
