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
    static constexpr const char* kName = "PATTERN"; // its row in shared/MachineNames.h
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
    // the feedback value. The other taps of the run go a vector of W at a time (the
    // tile's arrays hold whole vectors; lanes past n are never used).
    template <class W>
    static void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        const float* const lineL = e.ch[0].line.data();
        const float* const lineR = e.ch[1].line.data();
        const std::int32_t size = e.ch[0].lineSize;
        const std::int32_t w0 = e.ch[0].linePos;
        using L = Lanes<W>;
        const W lastL = L::all (v.gain[v.last][0]), lastR = L::all (v.gain[v.last][1]);
        for (int j = 0; j < n; j += L::count)
        {
            const std::int32_t w = w0 + j >= size ? w0 + j - size : w0 + j;
            const W dl = loadLanes<W> (t.dL + j), dr = loadLanes<W> (t.dR + j);
            W outL = loadLanes<W> (t.yL + j) * lastL;
            W outR = loadLanes<W> (t.yR + j) * lastR;
            for (int k = 0; k < v.last; ++k)
            {
                const W share = L::all (v.time[k]);
                outL += readLineLanes<W> (lineL, size, w, share * dl) * L::all (v.gain[k][0]);
                outR += readLineLanes<W> (lineR, size, w, share * dr) * L::all (v.gain[k][1]);
            }
            storeLanes (t.outL + j, outL);
            storeLanes (t.outR + j, outR);
        }
    }
};
} // namespace cv
