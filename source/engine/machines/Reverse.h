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

    // Its hooks run a whole run up to the read before the loop writes it (EngineLoop.h).
    static constexpr bool kTiled = true;

    // A window that starts reads the slot written just before it: a run may start
    // with a window start but holds no other. A window runs 64 samples at least, a
    // fresh head B half of that.
    static int runLimit (const Engine& e, const Values&) noexcept
    {
        int limit = Tile::kLength;
        for (const auto& c : e.ch)
        {
            if (c.revLen[0] == 0)
                return 32;
            for (int h = 0; h < 2; ++h)
            {
                const int left = c.revLen[h] - c.revPos[h];
                limit = std::min (limit, left > 0 ? left : 32);
            }
        }
        return limit;
    }

    // The forward read is the loop's plain one (t.y). The windows of a run start at
    // its first sample or not at all, so each head steps through one window: its
    // slots and gains go four samples at a time.
    static void shapeTile (Engine& e, const Values& v, Tile& t, int n) noexcept
    {
        Engine::Chan& l = e.ch[0];
        Engine::Chan& r = e.ch[1];
        startWindows (l, t.dL[0], v.maxWindow);
        startWindows (r, t.dR[0], v.maxWindow);
        alignas (16) float revL[Tile::kLength] = {}, revR[Tile::kLength] = {};
        channelTile (l, v, 0, revL, n);
        channelTile (r, v, 2, revR, n);

        // FWD MIX reaches the output only; the feedback stays reversed.
        const Pair m = splat (v.m);
        for (int j = 0; j < n; j += 4)
        {
            const Pair rl = load4 (revL + j), rr = load4 (revR + j);
            store4 (t.outL + j, v.m > 0.0f ? rl + m * load4 (t.yL + j) : rl);
            store4 (t.outR + j, v.m > 0.0f ? rr + m * load4 (t.yR + j) : rr);
            store4 (t.yL + j, rl);
            store4 (t.yR + j, rr);
        }
        for (int h = 0; h < 2; ++h)
        {
            l.revPos[h] += n;
            r.revPos[h] += n;
        }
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

    // Both heads of one channel over n samples of one window each: the sum of their
    // weighted samples into rev. lane: the channel's A head in the Values' lanes.
    static void channelTile (const Engine::Chan& c, const Values& v, int lane, float* rev, int n) noexcept
    {
        CV_PAIR_CONSTANT (one, 1.0f);
        CV_PAIR_CONSTANT (half, 0.5f);
        const Pair step = { 0.0f, 1.0f, 2.0f, 3.0f };
        const Pair invFade = splat (v.invFade[0]);
        const Pair smooth = v.smooth;
        Pair sum[Tile::kLength / 4];
        for (int h = 0; h < 2; ++h)
        {
            const Pair share = splat (v.fadeShare[lane + h]);
            const Pair len = splat ((float) c.revLen[h]);
            for (int j = 0; j < n; j += 4)
            {
                // Head samples: backwards from the newest slot before the window start.
                const std::int32_t first = c.revStart[h] - 1 - (c.revPos[h] + j);
                Pair heads;
                if (first - 3 >= 0)
                {
                    const Pair forwards = load4 (c.line.data() + first - 3);
                    heads = __builtin_shufflevector (forwards, forwards, 3, 2, 1, 0);
                }
                else
                {
                    for (int k = 0; k < 4; ++k)
                    {
                        const std::int32_t index = first - k;
                        heads[k] = c.line[(size_t) (index < 0 ? index + c.lineSize : index)];
                    }
                }
                // Head A: linear fades of F samples at both ends (a weight of 1 - SMOOTH);
                // both heads: sin^2 (pi p / L), the square of a half-turn sine (weight SMOOTH).
                const Pair pos = splat ((float) (c.revPos[h] + j)) + step;
                const Pair toEnd = len - pos;
                Pair fade = select (toEnd < pos, toEnd, pos) * invFade;
                fade = select (fade > one, one, fade);
                const Pair sine = sinTurns (half * pos / len);
                const Pair g = heads * (share * fade + smooth * (sine * sine));
                sum[j / 4] = h == 0 ? g : sum[j / 4] + g;
            }
        }
        for (int j = 0; j < n; j += 4)
            store4 (rev + j, sum[j / 4]);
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
