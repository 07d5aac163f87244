#pragma once

// REVERSE: two heads play windows of line A backwards, each from the newest
// sample at its window start, half a window apart. SMOOTH (P1) turns head A's
// linear fades into two crossfading sine-squared windows; FWD MIX (P2) adds the
// forward echo to the output only, so the feedback stays reversed.

#include "engine/Machine.h"

namespace cv
{
struct Reverse : MachineBase
{
    struct Values
    {
        float s;                // SMOOTH, 0..1
        float m;                // FWD MIX, 0..1
        float invFade;          // 1 / fade length; the fade is 4 ms, 16 samples at least
        std::int32_t maxWindow; // half the line minus 8, samples
    };

    static Values values (const Engine& e) noexcept
    {
        Values v;
        v.s = e.bv.p1;
        v.m = e.bv.p2;
        int fade = (int) (e.sr * 0.004f);
        if (fade < 17)
            fade = 16;
        v.invFade = 1.0f / (float) fade;
        v.maxWindow = e.ch[0].lineSize / 2 - 8;
        return v;
    }

    static Taps read (Engine& e, Pair d, const Values& v) noexcept
    {
        const Pair rev = makePair (heads (e.ch[0], d[0], v), heads (e.ch[1], d[1], v));
        // FWD MIX reaches the output only.
        const Pair out = v.m > 0.0f ? rev + v.m * readPlainPair (e, d) : rev;
        return { out, rev };
    }

private:
    // Both heads of one channel at a delay of d samples; advances them.
    static float heads (Engine::Chan& c, float d, const Values& v) noexcept
    {
        // Window length for this sample, samples. A window of at most half the line
        // never reads the slots written while it plays.
        std::int32_t len = (std::int32_t) d;
        len = len < 64 ? 64 : std::min (len, v.maxWindow);

        if (c.revLen[0] == 0)
        {
            // First sample after a reset or a machine change: head B half a window on.
            c.revLen[0] = c.revLen[1] = len;
            c.revStart[0] = c.revStart[1] = c.linePos;
            c.revPos[0] = 0;
            c.revPos[1] = len / 2;
        }
        else
        {
            for (int h = 0; h < 2; ++h)
            {
                if (c.revPos[h] >= c.revLen[h])
                {
                    c.revLen[h] = len;
                    c.revStart[h] = c.linePos;
                    c.revPos[h] = 0;
                }
            }
        }

        const std::int32_t pA = c.revPos[0];
        const std::int32_t pB = c.revPos[1];
        const float hA = headSample (c, 0);
        const float hB = headSample (c, 1);

        const float fade = std::min (1.0f, (float) std::min (c.revLen[0] - pA, pA) * v.invFade);
        // sin^2 (pi p / L) as the square of a half-turn sine.
        const float sA = sinTurns (0.5f * (float) pA / (float) c.revLen[0]);
        const float sB = sinTurns (0.5f * (float) pB / (float) c.revLen[1]);
        const float rev = hA * ((1.0f - v.s) * fade + v.s * sA * sA) + hB * (v.s * sB * sB);

        c.revPos[0] = pA + 1;
        c.revPos[1] = pB + 1;
        return rev;
    }

    // Head h reads backwards from the newest sample before its window start.
    static float headSample (const Engine::Chan& c, int h) noexcept
    {
        std::int32_t index = c.revStart[h] - 1 - c.revPos[h];
        index += index < 0 ? c.lineSize : 0;
        return c.line[(size_t) index];
    }
};
} // namespace cv
