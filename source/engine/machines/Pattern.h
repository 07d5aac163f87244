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
    struct Values
    {
        Pair gain[6];  // per tap, left and right: 0.6 x level x pan
        float time[6]; // fractions of the delay
        int last;      // index of the last tap, the one at the full delay
    };

    static Values values (const Engine& e) noexcept
    {
        const PatternRow& row = pattern (e.bv.p1);
        const float b = e.bv.p2;
        Values v {};
        v.last = row.count - 1;
        for (int k = 0; k < row.count; ++k)
        {
            const float level = 0.6f * row.gain[k];
            v.gain[k] = (k % 2) == 0 ? makePair (level, level * (1.0f - b)) : makePair (level * (1.0f - b), level);
            v.time[k] = row.time[k];
        }
        return v;
    }

    // Its hooks run a whole run up to the read before the loop writes it (EngineLoop.h).
    static constexpr bool kTiled = true;

    // The nearest tap, as a share of the delay.
    static float nearestShare (const Values& v) noexcept
    {
        float nearest = 1.0f;
        for (int k = 0; k < v.last; ++k)
            nearest = std::min (nearest, v.time[k]);
        return nearest;
    }

    static Taps read (Engine& e, Pair d, const Values& v) noexcept
    {
        // The last tap sits at the full delay: it is also the feedback value.
        const Pair y = readPlainPair (e, d);
        Pair out = y * v.gain[v.last];
        for (int k = 0; k < v.last; ++k)
            out += readPlainPair (e, v.time[k] * d) * v.gain[k];
        return { out, y };
    }
};
} // namespace cv
