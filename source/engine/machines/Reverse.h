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
    // The four heads side by side in one Pair: left A, left B, right A, right B.
    struct Values
    {
        Pair fadeShare;         // 1 - SMOOTH on the A heads, 0 on the B heads
        Pair smooth;            // SMOOTH, 0..1, every lane
        Pair invFade;           // 1 / fade length; the fade is 4 ms, 16 samples at least
        float m;                // FWD MIX, 0..1
        std::int32_t maxWindow; // half the line minus 8, samples
    };

    static Values values (const Engine& e) noexcept
    {
        Values v;
        const float s = e.bv.p1;
        v.fadeShare = Pair { 1.0f - s, 0.0f, 1.0f - s, 0.0f };
        v.smooth = splat (s);
        int fade = (int) (e.sr * 0.004f);
        if (fade < 17)
            fade = 16;
        v.invFade = splat (1.0f / (float) fade);
        v.m = e.bv.p2;
        v.maxWindow = e.ch[0].lineSize / 2 - 8;
        return v;
    }

    static Taps read (Engine& e, Pair d, const Values& v) noexcept
    {
        Engine::Chan& l = e.ch[0];
        Engine::Chan& r = e.ch[1];
        startWindows (l, d[0], v.maxWindow);
        startWindows (r, d[1], v.maxWindow);

        const Pair pos = { (float) l.revPos[0], (float) l.revPos[1], (float) r.revPos[0], (float) r.revPos[1] };
        const Pair len = { (float) l.revLen[0], (float) l.revLen[1], (float) r.revLen[0], (float) r.revLen[1] };
        const Pair heads = { headSample (l, 0), headSample (l, 1), headSample (r, 0), headSample (r, 1) };

        // Head A: linear fades of F samples at both ends (a weight of 1 - SMOOTH);
        // both heads: sin^2 (pi p / L), the square of a half-turn sine (weight SMOOTH).
        const Pair one = splat (1.0f);
        const Pair toEnd = len - pos;
        Pair fade = select (toEnd < pos, toEnd, pos) * v.invFade;
        fade = select (fade > one, one, fade);
        const Pair sine = sinTurns (splat (0.5f) * pos / len);
        const Pair g = heads * (v.fadeShare * fade + v.smooth * (sine * sine));
        const Pair rev = makePair (g[0] + g[1], g[2] + g[3]);

        ++l.revPos[0];
        ++l.revPos[1];
        ++r.revPos[0];
        ++r.revPos[1];

        // FWD MIX reaches the output only; the feedback stays reversed.
        const Pair out = v.m > 0.0f ? rev + v.m * readPlainPair (e, d) : rev;
        return { out, rev };
    }

private:
    // Window length for a delay of d samples, and the windows that start now.
    static void startWindows (Engine::Chan& c, float d, std::int32_t maxWindow) noexcept
    {
        // A window of at most half the line never reads slots written while it plays.
        std::int32_t len = (std::int32_t) d;
        len = len < 64 ? 64 : std::min (len, maxWindow);

        if (c.revLen[0] == 0)
        {
            // First sample after a reset or a machine change: head B half a window on.
            c.revLen[0] = c.revLen[1] = len;
            c.revStart[0] = c.revStart[1] = c.linePos;
            c.revPos[0] = 0;
            c.revPos[1] = len / 2;
            return;
        }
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

    // Head h reads backwards from the newest sample before its window start.
    static float headSample (const Engine::Chan& c, int h) noexcept
    {
        std::int32_t index = c.revStart[h] - 1 - c.revPos[h];
        index += index < 0 ? c.lineSize : 0;
        return c.line[(size_t) index];
    }
};
} // namespace cv
