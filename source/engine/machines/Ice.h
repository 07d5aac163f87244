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

    // Grain buffers, 0.2 s each; both channels share one write index and one
    // window phase (their windows are the same length).
    std::vector<float> grain[2];
    std::int32_t grainSize = 0;
    std::int32_t grainPos = 0;
    float grainLen = 0.0f;   // window, samples (70 ms)
    float grainPhase = 0.0f; // head A's window phase, 0..1

    void prepare (float sampleRate)
    {
        grainSize = (int) (sampleRate * 0.2f) + 16;
        for (auto& g : grain)
            g.assign ((size_t) grainSize, 0.0f);
        grainPos = 0;
        grainLen = sampleRate * 0.07f;
        grainPhase = 0.0f;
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
        float phaseInc;    // window phase step per sample: (1 - ratio) / grainLen
        float windowLen;   // grainLen, samples
        float shiftedGain; // blend / norm
        float plainGain;   // (1 - blend) / norm
    };

    Values values (const EngineCore& e) const noexcept
    {
        const float ratio = std::exp2 ((float) iceSemis (e.bv.p1) / 12.0f);
        const float b = e.bv.p2;
        const float norm = std::sqrt ((1.0f - b) * (1.0f - b) + b * b); // 0.707 .. 1
        Values v;
        v.phaseInc = grainLen > 0.0f ? (1.0f - ratio) / grainLen : 0.0f;
        v.windowLen = grainLen;
        v.shiftedGain = b / norm;
        v.plainGain = (1.0f - b) / norm;
        return v;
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

    // The four slots k - 1 .. k + 2 of both grain buffers, oldest first, wrapped at size.
    static void slots (const float* gl, const float* gr, int k, int size, Vec4& l, Vec4& r) noexcept
    {
        if ((unsigned) (k - 1) < (unsigned) (size - 3)) // no wrap: one unaligned load each
        {
            std::memcpy (&l, gl + k - 1, sizeof (float) * 4);
            std::memcpy (&r, gr + k - 1, sizeof (float) * 4);
            return;
        }
        const int km1 = k == 0 ? size - 1 : k - 1;
        const int kp1 = k + 1 >= size ? k + 1 - size : k + 1;
        const int kp2 = k + 2 >= size ? k + 2 - size : k + 2;
        l = Vec4 { gl[km1], gl[k], gl[kp1], gl[kp2] };
        r = Vec4 { gr[km1], gr[k], gr[kp1], gr[kp2] };
    }

    // Rows of four slots, one per lane, turned into y-1, y0, y1, y2 across the lanes.
    static void transpose (const Vec4 (&r)[4], Vec4& ym1, Vec4& y0, Vec4& y1, Vec4& y2) noexcept
    {
        const Vec4 a = __builtin_shufflevector (r[0], r[1], 0, 4, 1, 5);
        const Vec4 b = __builtin_shufflevector (r[2], r[3], 0, 4, 1, 5);
        const Vec4 c = __builtin_shufflevector (r[0], r[1], 2, 6, 3, 7);
        const Vec4 f = __builtin_shufflevector (r[2], r[3], 2, 6, 3, 7);
        ym1 = __builtin_shufflevector (a, b, 0, 1, 4, 5);
        y0 = __builtin_shufflevector (a, b, 2, 3, 6, 7);
        y1 = __builtin_shufflevector (c, f, 0, 1, 4, 5);
        y2 = __builtin_shufflevector (c, f, 2, 3, 6, 7);
    }

    static Vec4 catmullRom (const Vec4 (&r)[4], Vec4 t) noexcept
    {
        Vec4 ym1, y0, y1, y2;
        transpose (r, ym1, y0, y1, y2);
        const Vec4 c1 = 0.5f * (y1 - ym1);
        const Vec4 c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const Vec4 c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

    // Catmull-Rom reads of both grain buffers for four samples, at distances d
    // behind the write indices w of each sample, clamped to [3, grainSize - 4]
    // like every read.
    void readGrains (Vec4 d, Mask4 w, Vec4& left, Vec4& right) const noexcept
    {
        const int size = grainSize;
        d = select (d > 3.0f, d, splat (3.0f));
        const float maxD = (float) (size - 4);
        d = select (d < maxD, d, splat (maxD));
        const Mask4 di = truncToInt (d);
        const Vec4 df = d - toFloat (di);
        const Mask4 hasFraction = df > 0.0f;
        // p = w - d: slot of y0 and the fraction t towards the next, newer slot.
        Mask4 i = w - di + hasFraction; // the mask is -1 where df > 0
        i += (i < 0) & Mask4 { size, size, size, size };
        const Vec4 t = select (hasFraction, 1.0f - df, splat (0.0f));

        Vec4 rl[4], rr[4];
        for (int k = 0; k < 4; ++k)
            slots (grain[0].data(), grain[1].data(), i[k], size, rl[k], rr[k]);
        left = catmullRom (rl, t);
        right = catmullRom (rr, t);
    }

    // The read of line A is the loop's plain one (t.y). The run's samples go into
    // the grain buffers first: a tap reads at least two samples behind its own
    // write index and less than a window and 8 samples behind, so never a slot of
    // the run written after it, nor one the run overwrites. The window phase steps
    // sample by sample; the taps then go four samples at a time.
    void shapeTile (EngineCore&, const Values& v, Tile& t, int n) noexcept
    {
        const std::int32_t size = grainSize;
        const std::int32_t pos = grainPos;
        const int first = std::min (n, size - pos);
        for (int c = 0; c < 2; ++c)
        {
            const float* const y = c == 0 ? t.yL : t.yR;
            float* const g = grain[c].data();
            std::memcpy (g + pos, y, sizeof (float) * (size_t) first);
            std::memcpy (g, y + first, sizeof (float) * (size_t) (n - first));
        }
        grainPos = pos + n >= size ? pos + n - size : pos + n;

        // Head A's phase, and head B's half a turn on: x - floor(x) while the
        // phase moves by less than a turn at a time.
        alignas (16) float phaseA[Tile::kLength], phaseB[Tile::kLength];
        float p = grainPhase;
        const int padded = (n + 3) & ~3;
        for (int j = 0; j < padded; ++j)
        {
            if (j < n)
            {
                p += v.phaseInc;
                p = p < 0.0f ? p + 1.0f : p;
                p = p >= 1.0f ? p - 1.0f : p;
            }
            const float q = p + 0.5f;
            phaseA[j] = p;
            phaseB[j] = q >= 1.0f ? q - 1.0f : q;
        }
        grainPhase = p;

        const Vec4 len = splat (v.windowLen);
        const Vec4 shifted = splat (v.shiftedGain), plain = splat (v.plainGain);
        const Mask4 step = { 1, 2, 3, 4 };
        const Mask4 sizes = { size, size, size, size };
        for (int j = 0; j < n; j += 4)
        {
            // Write index after each sample's own write.
            Mask4 w = pos + j + step;
            w -= (w >= size) & sizes;
            const Vec4 pa = load4 (phaseA + j), pb = load4 (phaseB + j);
            // Distances in samples behind the write index; the 4 keeps the taps clear
            // of the slot just written.
            Vec4 al, ar, bl, br;
            readGrains (pa * len + 4.0f, w, al, ar);
            readGrains (pb * len + 4.0f, w, bl, br);
            // Each window opens and closes once per turn of its phase.
            const Vec4 wa = windowSin (pa), wb = windowSin (pb);
            const Vec4 yl = load4 (t.yL + j), yr = load4 (t.yR + j);
            const Vec4 ol = shifted * (al * wa + bl * wb) + plain * yl;
            const Vec4 orr = shifted * (ar * wa + br * wb) + plain * yr;
            store4 (t.outL + j, ol);
            store4 (t.outR + j, orr);
            store4 (t.yL + j, ol);
            store4 (t.yR + j, orr);
        }
    }
};
} // namespace cv
