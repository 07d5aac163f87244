#pragma once

// REVERSE: two heads play windows of the main line backwards, each from the newest
// sample at its window start, half a window apart. SMOOTH (P1) turns head A's
// linear fades into two crossfading sine-squared windows; FWD MIX (P2) adds the
// forward echo to the output only, so the feedback stays reversed.

#include "engine/Machine.h"

namespace cv
{
struct Reverse : MachineBase
{
    static constexpr const char* kName = "REVERSE"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .shapeTile = true };

    // Heads A and B of one channel; slots and lengths in samples.
    struct Heads
    {
        std::int32_t pos[2] = { 0, 0 };   // samples into the window
        std::int32_t len[2] = { 0, 0 };   // window length; 0: not started
        std::int32_t start[2] = { 0, 0 }; // main-line slot at the window start
    };

    Heads heads[2]; // left, right

    // The windows start afresh from the newest sample.
    void reset() noexcept
    {
        for (auto& c : heads)
            c = Heads {};
    }

    void enter (const EngineCore&) noexcept { reset(); }

    // The four heads side by side in one Vec4: left A, left B, right A, right B.
    struct Values
    {
        Vec4 fadeShare;         // 1 - SMOOTH on the A heads, 0 on the B heads
        Vec4 smooth;            // SMOOTH, 0..1, every lane
        Vec4 invFade;           // 1 / fade length; the fade is 4 ms, 16 samples at least
        float m;                // FWD MIX, 0..1
        std::int32_t maxWindow; // half the line minus 8, samples
    };

    static Values values (const EngineCore& e) noexcept
    {
        Values v;
        const float s = e.bv.p1;
        v.fadeShare = Vec4 { 1.0f - s, 0.0f, 1.0f - s, 0.0f };
        v.smooth = splat (s);
        int fade = (int) (e.sr * 0.004f);
        if (fade < 17)
            fade = 16;
        v.invFade = splat (1.0f / (float) fade);
        v.m = e.bv.p2;
        v.maxWindow = e.ch[0].lineSize / 2 - 8;
        return v;
    }

    // A window that starts reads the slot written just before it: a run may start
    // with a window start but holds no other. A window runs 64 samples at least, a
    // fresh head B half of that.
    int runLimit (const EngineCore&, const Values&) const noexcept
    {
        int limit = Tile::kLength;
        for (const auto& c : heads)
        {
            if (c.len[0] == 0)
                return 32;
            for (int h = 0; h < 2; ++h)
            {
                const int left = c.len[h] - c.pos[h];
                limit = std::min (limit, left > 0 ? left : 32);
            }
        }
        return limit;
    }

    // The forward read is the loop's plain one (t.y). The windows of a run start at
    // its first sample or not at all, so each head steps through one window: its
    // slots and gains go four samples at a time, a channel's two heads side by side.
    template <class W>
    void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        startWindows (heads[0], e.ch[0].linePos, t.dL[0], v.maxWindow);
        startWindows (heads[1], e.ch[1].linePos, t.dR[0], v.maxWindow);
        gainsOfRun<W> (e, v, t, n);
        for (int h = 0; h < 2; ++h)
        {
            heads[0].pos[h] += n;
            heads[1].pos[h] += n;
        }
    }

private:
    // Window length for a delay of d samples, and the windows that start now.
    static void startWindows (Heads& c, std::int32_t linePos, float d, std::int32_t maxWindow) noexcept
    {
        // A window of at most half the line never reads slots written while it plays.
        std::int32_t len = (std::int32_t) d;
        len = len < 64 ? 64 : std::min (len, maxWindow);

        if (c.len[0] == 0)
        {
            // First sample after a reset or a machine change: head B half a window on.
            c.len[0] = c.len[1] = len;
            c.start[0] = c.start[1] = linePos;
            c.pos[0] = 0;
            c.pos[1] = len / 2;
            return;
        }
        for (int h = 0; h < 2; ++h)
        {
            if (c.pos[h] >= c.len[h])
            {
                c.len[h] = len;
                c.start[h] = linePos;
                c.pos[h] = 0;
            }
        }
    }

    // Four samples of a head from the slot first backwards, wrapped at the line's end.
    static Vec4 backFour (const EngineCore::Chan& line, std::int32_t first) noexcept
    {
        Vec4 back;
        if (first - 3 >= 0)
        {
            const Vec4 forwards = load4 (line.line.data() + first - 3);
            back = __builtin_shufflevector (forwards, forwards, 3, 2, 1, 0);
        }
        else
        {
            for (int k = 0; k < 4; ++k)
            {
                const std::int32_t index = first - k;
                back[k] = line.line[(size_t) (index < 0 ? index + line.lineSize : index)];
            }
        }
        return back;
    }

    // The run's gain values in every lane.
    template <class V>
    struct Gains
    {
        V invFade;
        V smooth;
    };

    // sin (pi p / L) at window positions pos, for the weights.
    template <class V>
    CV_LANES_INLINE static V windowSine (V pos, V len) noexcept
    {
        CV_LANES_CONSTANT (V, half, 0.5f);
        // sinTurns' value but for its sign, which the square drops, on [0, 0.5]
        // (pos < len in the run): its reduction alone is u = min(x, 0.5 - x).
        // 1 to 2 ns per frame less in the baseline build, about 1 in the AVX2 build.
        const V x = half * pos / len;
        return sinQuarterLanes (selectLanes<V> (x < half - x, x, half - x));
    }

    // Weighted head samples at window positions pos (sine: windowSine there): one
    // head in a Vec4, or both in the two halves of a Vec8.
    template <class V>
    CV_LANES_INLINE static V weighted (V back, V pos, V len, V share, V sine, const Gains<V>& g) noexcept
    {
        CV_LANES_CONSTANT (V, one, 1.0f);
        // Head A: linear fades of F samples at both ends (a weight of 1 - SMOOTH);
        // both heads: sin^2 (pi p / L), the square of a half-turn sine (weight SMOOTH).
        const V toEnd = len - pos;
        V fade = selectLanes<V> (toEnd < pos, toEnd, pos) * g.invFade;
        const V top = opaqueLanes (one); // one min instruction (see minLanes)
        fade = selectLanes<V> (fade > top, top, fade);
        return back * (share * fade + g.smooth * (sine * sine));
    }

    // Head samples: four backwards from the newest slot before the window start.
    CV_LANES_INLINE static Vec4 headFour (const Heads& c, const EngineCore::Chan& line, int h, int j) noexcept
    {
        return backFour (line, c.start[h] - 1 - (c.pos[h] + j));
    }

    // Both heads of one channel over the four samples from j of the run: the sum
    // of their weighted samples. share and len: each head's fade share and window
    // length, both heads' in the halves of share[0] and len[0] in a Vec8.
    CV_LANES_INLINE static Vec4 headsFour (const Heads& c, const EngineCore::Chan& line, const Gains<Vec8>& g, const Vec8 (&share)[2],
                                           const Vec8 (&len)[2], int j) noexcept
    {
        using M8 = Lanes<Vec8>::Mask;
        static constexpr M8 step = { 0, 1, 2, 3, 0, 1, 2, 3 };
        const M8 first = { c.pos[0], c.pos[0], c.pos[0], c.pos[0], c.pos[1], c.pos[1], c.pos[1], c.pos[1] };
        const Vec8 pos = __builtin_convertvector (first + (step + j), Vec8);
        Vec4 a, b;
        splitQuads (weighted (joinQuads<Vec8> (headFour (c, line, 0, j), headFour (c, line, 1, j)), pos, len[0], share[0], windowSine (pos, len[0]), g), a, b);
        return a + b;
    }

    // Both channels' heads over the four samples from j, a Vec4 each: the four
    // sines first, so that their long chains are in flight at once (0.6 to 0.7
    // ns per frame less in the baseline build).
    CV_LANES_INLINE void headsFour (const EngineCore& e, const Gains<Vec4>& g, const Vec4 (&share)[2][2], const Vec4 (&len)[2][2], int j, Vec4 (&r)[2]) const noexcept
    {
        const Mask4 step = { 0, 1, 2, 3 };
        Vec4 pos[2][2], sine[2][2];
        for (int c = 0; c < 2; ++c)
            for (int h = 0; h < 2; ++h)
            {
                pos[c][h] = toFloat ((heads[c].pos[h] + j) + step);
                sine[c][h] = windowSine (pos[c][h], len[c][h]);
            }
        for (int c = 0; c < 2; ++c)
            r[c] = weighted (headFour (heads[c], e.ch[c], 0, j), pos[c][0], len[c][0], share[c][0], sine[c][0], g)
                   + weighted (headFour (heads[c], e.ch[c], 1, j), pos[c][1], len[c][1], share[c][1], sine[c][1], g);
    }

    // The reversed output of the run, four samples at a time: a channel's two heads
    // side by side in a Vec8 in the loop's AVX2 build, one Vec4 each otherwise.
    template <class V>
    CV_LANES_INLINE void gainsOfRun (const EngineCore& e, const Values& v, Tile& t, int n) const noexcept
    {
        V share[2][2], len[2][2]; // [channel][part]
        for (int c = 0; c < 2; ++c)
        {
            const Vec4 sa = splat (v.fadeShare[2 * c]), sb = splat (v.fadeShare[2 * c + 1]);
            const Vec4 la = splat ((float) heads[c].len[0]), lb = splat ((float) heads[c].len[1]);
            if constexpr (Lanes<V>::count == 8)
            {
                share[c][0] = share[c][1] = joinQuads<V> (sa, sb);
                len[c][0] = len[c][1] = joinQuads<V> (la, lb);
            }
            else
            {
                share[c][0] = sa;
                share[c][1] = sb;
                len[c][0] = la;
                len[c][1] = lb;
            }
        }
        const Gains<V> g { Lanes<V>::all (v.invFade[0]), Lanes<V>::all (v.smooth[0]) };

        // FWD MIX reaches the output only; the feedback stays reversed.
        const Vec4 m = splat (v.m);
        const bool forward = v.m > 0.0f;
        for (int j = 0; j < n; j += 4)
        {
            Vec4 rl, rr;
            if constexpr (Lanes<V>::count == 8)
            {
                rl = headsFour (heads[0], e.ch[0], g, share[0], len[0], j);
                rr = headsFour (heads[1], e.ch[1], g, share[1], len[1], j);
            }
            else
            {
                Vec4 r[2];
                headsFour (e, g, share, len, j, r);
                rl = r[0];
                rr = r[1];
            }
            store4 (t.outL + j, forward ? rl + m * load4 (t.yL + j) : rl);
            store4 (t.outR + j, forward ? rr + m * load4 (t.yR + j) : rr);
            store4 (t.yL + j, rl);
            store4 (t.yR + j, rr);
        }
    }
};
} // namespace cv
