#pragma once

// PATTERN: rhythmic taps on line A. PATTERN (P1) picks the rhythm, BOUNCE (P2)
// sends even taps left and odd taps right. Only the full-delay tap feeds back,
// so the whole rhythm comes round once per delay period.

#include "engine/Machine.h"
#include "shared/MachineTables.h"

namespace cv
{
struct Pattern : MachineBase
{
    static constexpr Hooks kHooks { .shapeTile = true };

    struct Values
    {
        Vec4 gain[6];  // per tap, left and right: 0.6 x level x pan
        float time[6]; // fractions of the delay
        int last;      // index of the last tap, the one at the full delay
    };

    static Values values (const EngineCore& e) noexcept
    {
        const PatternRow& row = pattern (e.bv.p1);
        const float b = e.bv.p2;
        Values v {};
        v.last = row.count - 1;
        for (int k = 0; k < row.count; ++k)
        {
            const float level = 0.6f * row.gain[k];
            v.gain[k] = (k % 2) == 0 ? leftRight (level, level * (1.0f - b)) : leftRight (level * (1.0f - b), level);
            v.time[k] = row.time[k];
        }
        return v;
    }

    // The nearest tap, as a share of the delay.
    static float nearestShare (const Values& v) noexcept
    {
        float nearest = 1.0f;
        for (int k = 0; k < v.last; ++k)
            nearest = std::min (nearest, v.time[k]);
        return nearest;
    }

    // The last tap sits at the full delay: it is the loop's plain read (t.y), also
    // the feedback value. The other taps of the run go four samples at a time.
    static void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        const float* const lineL = e.ch[0].line.data();
        const float* const lineR = e.ch[1].line.data();
        const std::int32_t size = e.ch[0].lineSize;
        const std::int32_t w0 = e.ch[0].linePos;
        const Vec4 lastL = splat (v.gain[v.last][0]), lastR = splat (v.gain[v.last][1]);
        for (int j = 0; j < n; j += 4)
        {
            const std::int32_t w = w0 + j >= size ? w0 + j - size : w0 + j;
            const Vec4 dl = load4 (t.dL + j), dr = load4 (t.dR + j);
            Vec4 outL = load4 (t.yL + j) * lastL;
            Vec4 outR = load4 (t.yR + j) * lastR;
            for (int k = 0; k < v.last; ++k)
            {
                const Vec4 share = splat (v.time[k]);
                outL += readLineFour (lineL, size, w, share * dl) * splat (v.gain[k][0]);
                outR += readLineFour (lineR, size, w, share * dr) * splat (v.gain[k][1]);
            }
            store4 (t.outL + j, outL);
            store4 (t.outR + j, outR);
        }
    }
};
} // namespace cv
