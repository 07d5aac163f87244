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
    static constexpr const char* kName = "ICE"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .shapeTile = true };

    // Grain buffers, 0.2 s and a run each (a whole run goes in before its taps
    // read, at any rate); both channels share one write index and one window
    // phase (their windows are the same length). Each buffer holds one
    // copy of its last slot before slot 0 and copies of slots 0 and 1 after its
    // end, so the four slots around any index come in one load.
    static constexpr int kGuardBefore = 1, kGuardAfter = 2;
    std::vector<float> grainStore[2];
    std::int32_t grainSize = 0;
    std::int32_t grainPos = 0;
    float grainLen = 0.0f;   // window, samples (70 ms)
    float grainPhase = 0.0f; // head A's window phase, 0..1

    float* grain (int c) noexcept { return grainStore[c].data() + kGuardBefore; }

    void prepare (float sampleRate)
    {
        grainSize = (int) (sampleRate * 0.2f) + 16 + Tile::kLength;
        for (auto& g : grainStore)
            g.assign ((size_t) (grainSize + kGuardBefore + kGuardAfter), 0.0f);
        grainPos = 0;
        grainLen = sampleRate * 0.07f;
        grainPhase = 0.0f;
    }

    // The copies at both ends, after their slots are written.
    void copyGuards() noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            float* const g = grain (c);
            g[-1] = g[grainSize - 1];
            g[grainSize] = g[0];
            g[grainSize + 1] = g[1];
        }
    }

    // Silence in every slot a grain tap can still read: the taps reach at most a
    // window and 6 samples behind the write index, and older slots are written
    // again before a tap reaches them.
    void reset() noexcept
    {
        rising.stop();
        if (grainSize == 0)
            return;
        const std::int32_t reach = std::min (grainSize, (std::int32_t) grainLen + 8);
        for (int c = 0; c < 2; ++c)
            clearBehind (grain (c), grainSize, grainPos, 1, reach);
        copyGuards();
    }

    void enter (const EngineCore& e) noexcept
    {
        reset();
        rising.begin (e);
    }

    // The grain buffers take their first values in rising (see EntryRamp).
    EntryRamp rising;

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
    template <class V>
    CV_LANES_INLINE static V windowSin (V x) noexcept
    {
        const V u = selectLanes<V> (x < 0.5f, x, 1.0f - x);
        const V t = u * Lanes<V>::all (kPi);
        const V t2 = t * t;
        return t * (1.0f + t2 * (-1.66666667e-1f + t2 * (8.33333333e-3f + t2 * (-1.98412698e-4f + t2 * (2.75573192e-6f + t2 * -2.50521084e-8f)))));
    }

    // Catmull-Rom between y0 and y1 at fraction t, on rows of four slots
    // (oldest first), one row per lane: in a Vec8 each half of a row holds the
    // slots of one lane of its half.
    template <class V>
    CV_LANES_INLINE static V catmullRom (const V (&r)[4], V t) noexcept
    {
        V ym1, y0, y1, y2;
        if constexpr (Lanes<V>::count == 8)
        {
            const V a = __builtin_shufflevector (r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
            const V b = __builtin_shufflevector (r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
            const V c = __builtin_shufflevector (r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
            const V f = __builtin_shufflevector (r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
            ym1 = __builtin_shufflevector (a, b, 0, 1, 8, 9, 4, 5, 12, 13);
            y0 = __builtin_shufflevector (a, b, 2, 3, 10, 11, 6, 7, 14, 15);
            y1 = __builtin_shufflevector (c, f, 0, 1, 8, 9, 4, 5, 12, 13);
            y2 = __builtin_shufflevector (c, f, 2, 3, 10, 11, 6, 7, 14, 15);
        }
        else
        {
            const V a = __builtin_shufflevector (r[0], r[1], 0, 4, 1, 5);
            const V b = __builtin_shufflevector (r[2], r[3], 0, 4, 1, 5);
            const V c = __builtin_shufflevector (r[0], r[1], 2, 6, 3, 7);
            const V f = __builtin_shufflevector (r[2], r[3], 2, 6, 3, 7);
            ym1 = __builtin_shufflevector (a, b, 0, 1, 4, 5);
            y0 = __builtin_shufflevector (a, b, 2, 3, 6, 7);
            y1 = __builtin_shufflevector (c, f, 0, 1, 4, 5);
            y2 = __builtin_shufflevector (c, f, 2, 3, 6, 7);
        }
        const V c1 = 0.5f * (y1 - ym1);
        const V c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const V c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

    // Both channels' taps of four samples at window phases ph, each weighted by its
    // window: one head in a Vec4, or heads A and B in the two halves of a Vec8.
    // w: each sample's write index after its own write; gl0, gr0: the slot before
    // slot 0 of each grain buffer.
    template <class V>
    CV_LANES_INLINE static void weightedTaps (V ph, typename Lanes<V>::Mask w, V len, std::int32_t size, const float* gl0,
                                              const float* gr0, V& left, V& right) noexcept
    {
        using M = typename Lanes<V>::Mask;
        // Distances in samples behind the write index; the 4 keeps the taps clear of
        // the slot just written. From 4 to a window + 4 they lie inside
        // [3, grainSize - 4], where every read is clamped, so they need no clamp.
        const V d = ph * len + 4.0f;
        const M di = __builtin_convertvector (d, M);
        const V df = d - __builtin_convertvector (di, V);
        const M hasFraction = df > 0.0f;
        // p = w - d: slot of y0 and the fraction t towards the next, newer slot.
        M i = w - di + hasFraction; // the mask is -1 where df > 0
        i += (i < 0) & size;
        const V frac = selectLanes<V> (hasFraction, 1.0f - df, Lanes<V>::all (0.0f));

        // Rows of the slots i - 1 .. i + 2.
        V rl[4], rr[4];
        for (int k = 0; k < 4; ++k)
        {
            const auto ia = (std::uint32_t) i[k];
            if constexpr (Lanes<V>::count == 8)
            {
                const auto ib = (std::uint32_t) i[k + 4];
                rl[k] = joinQuads<V> (load4 (gl0 + ia), load4 (gl0 + ib));
                rr[k] = joinQuads<V> (load4 (gr0 + ia), load4 (gr0 + ib));
            }
            else
            {
                rl[k] = load4 (gl0 + ia);
                rr[k] = load4 (gr0 + ia);
            }
        }
        // Each window opens and closes once per turn of its phase.
        const V win = windowSin (ph);
        left = catmullRom (rl, frac) * win;
        right = catmullRom (rr, frac) * win;
    }

    // The taps and outputs of the run four samples at a time, with head A's phases;
    // both heads in one Vec8 in the loop's AVX2 build, one Vec4 each otherwise.
    template <class V>
    CV_LANES_INLINE void tapsOfRun (const Values& v, Tile& t, int n, const float* phaseA, std::int32_t pos) const noexcept
    {
        using M = typename Lanes<V>::Mask;
        const std::int32_t size = grainSize;
        const float* const gl0 = grainStore[0].data() + kGuardBefore - 1;
        const float* const gr0 = grainStore[1].data() + kGuardBefore - 1;
        const V len = Lanes<V>::all (v.windowLen);
        const Vec4 shifted = splat (v.shiftedGain), plain = splat (v.plainGain);
        const Mask4 step = { 1, 2, 3, 4 };
        for (int j = 0; j < n; j += 4)
        {
            const Vec4 yl = load4 (t.yL + j), yr = load4 (t.yR + j);
            // Head B half a turn on.
            const Vec4 pa = load4 (phaseA + j);
            const Vec4 q = pa + 0.5f;
            const Vec4 pb = select (q >= 1.0f, q - 1.0f, q);
            // Write index after each sample's own write.
            Mask4 w = (pos + j) + step;
            w -= (w >= size) & size;
            Vec4 al, bl, ar, br;
            if constexpr (Lanes<V>::count == 8)
            {
                V l, r;
                weightedTaps (joinQuads<V> (pa, pb), (M) joinQuads<V> ((Vec4) w, (Vec4) w), len, size, gl0, gr0, l, r);
                splitQuads (l, al, bl);
                splitQuads (r, ar, br);
            }
            else
            {
                weightedTaps (pa, w, len, size, gl0, gr0, al, ar);
                weightedTaps (pb, w, len, size, gl0, gr0, bl, br);
            }
            const Vec4 ol = shifted * (al + bl) + plain * yl;
            const Vec4 orr = shifted * (ar + br) + plain * yr;
            store4 (t.outL + j, ol);
            store4 (t.outR + j, orr);
            store4 (t.yL + j, ol);
            store4 (t.yR + j, orr);
        }
    }

    // The read of line A is the loop's plain one (t.y). The run's samples go into
    // the grain buffers first: a tap reads at least two samples behind its own
    // write index and less than a window and 8 samples behind, so never a slot of
    // the run written after it, nor one the run overwrites. The window phase steps
    // sample by sample; the taps then go four samples at a time.
    template <class W>
    void shapeTile (EngineCore&, const Values& v, Tile& t, int n) noexcept
    {
        const std::int32_t size = grainSize;
        const std::int32_t pos = grainPos;
        float* const gl = grain (0);
        float* const gr = grain (1);
        const int first = std::min (n, size - pos);
        for (int c = 0; c < 2; ++c)
        {
            const float* const y = c == 0 ? t.yL : t.yR;
            float* const g = c == 0 ? gl : gr;
            std::memcpy (g + pos, y, sizeof (float) * (size_t) first);
            std::memcpy (g, y + first, sizeof (float) * (size_t) (n - first));
        }
        if (rising.running())
            for (int j = 0; j < n; ++j)
            {
                const float gain = rising.gain (j);
                const std::int32_t at = pos + j < size ? pos + j : pos + j - size;
                gl[at] *= gain;
                gr[at] *= gain;
            }
        rising.advance (n);
        copyGuards();
        grainPos = pos + n >= size ? pos + n - size : pos + n;

        // Head A's phase, x - floor(x) while the phase moves by less than a turn at
        // a time; the lanes past the run repeat its last phase. The steps move the
        // phase one way only, so when its last value is still inside [0, 1) no
        // step of the run wrapped, and the plain sums are the phases.
        alignas (16) float phaseA[Tile::kLength];
        const float inc = v.phaseInc;
        float p = grainPhase;
        int j0 = 0;
        for (; j0 + 4 <= n; j0 += 4)
        {
            phaseA[j0] = p += inc;
            phaseA[j0 + 1] = p += inc;
            phaseA[j0 + 2] = p += inc;
            phaseA[j0 + 3] = p += inc;
        }
        for (; j0 < n; ++j0)
            phaseA[j0] = p += inc;
        if (! (p >= 0.0f && p < 1.0f))
        {
            p = grainPhase;
            for (int j = 0; j < n; ++j)
            {
                p += inc;
                p = p < 0.0f ? p + 1.0f : p;
                p = p >= 1.0f ? p - 1.0f : p;
                phaseA[j] = p;
            }
        }
        grainPhase = p;
        for (int j = n; j < ((n + 3) & ~3); ++j)
            phaseA[j] = p;

        tapsOfRun<W> (v, t, n, phaseA, pos);
    }
};
} // namespace cv
