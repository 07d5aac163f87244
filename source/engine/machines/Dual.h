#pragma once

// DUAL: a second delay line per channel. TIME 2 (P1) sets line B's delay as a
// ratio of line A's; SER/PAR (P2) feeds line B from line A's repeats (0) or from
// the input (1). Line B has its own tone filter and write limiter, no saturation
// and no cross feedback between the channels.

#include "engine/Machine.h"
#include "engine/Pairs.h"
#include "shared/MachineTables.h"

#include <vector>

namespace cv
{
struct Dual : MachineBase
{
    static constexpr Hooks kHooks { .shapeTile = true };

    // Line B of one channel with its own feedback tone and write limiter.
    struct LineB
    {
        std::vector<float> line;
        float toneLp = 0.0f, toneHp = 0.0f;
        Env lim;
    };

    LineB lineB[2];            // left, right
    std::int32_t size = 0;     // samples, as long as the main line
    std::int32_t pos = 0;      // slot the run's first sample writes, both channels
    // Slots 1 .. clean behind pos hold what line B was given since DUAL was chosen,
    // or silence; the rest is stale. Line B is not written while another machine
    // runs, so it is stale whenever DUAL is chosen again (and after a reset).
    // Clearing all of it at once would cost a block time that grows with the line
    // (16 s); instead every run clears kClearPerSample stale slots per sample, and
    // until the whole line is clean a tap that would touch a stale slot reads
    // silence (so does, once, a tap that straddles the first slot written after
    // the entry).
    std::int32_t clean = 0;
    bool written = false; // line B was written since clean was last set back to 0
    static constexpr std::int32_t kClearPerSample = 16; // the whole line in about 1 s

    void prepare (float sampleRate)
    {
        size = lineLengthFor (sampleRate);
        for (auto& b : lineB)
        {
            b.line.assign ((size_t) size, 0.0f);
            b.lim.att = onePoleForTime (sampleRate, 0.0005f);
            b.lim.rel = onePoleForTime (sampleRate, 0.15f);
        }
        pos = 0;
        clean = size;
        written = false;
    }

    void reset() noexcept
    {
        for (auto& b : lineB)
        {
            b.toneLp = b.toneHp = 0.0f;
            b.lim.level = 0.0f;
        }
        // Line B has not moved since it was last chosen: what was clean then is clean now.
        if (written)
            clean = 0;
        written = false;
    }

    void enter (const EngineCore&) noexcept { reset(); }

    struct Values
    {
        Vec4 balance;  // share of line A in each channel's output: 0.5 +- 0.5 w
        float ratio;   // line B delay / line A delay, 0.25..2
        float q;       // 0 series (fed by line A), 1 parallel (fed by the input)
    };

    static Values values (const EngineCore& e) noexcept
    {
        Values v;
        v.balance = leftRight (0.5f + 0.5f * e.bv.w, 0.5f - 0.5f * e.bv.w);
        v.ratio = dualRatio (e.bv.p1);
        v.q = e.bv.p2;
        return v;
    }

    // Line B is read at ratio x the delay, and a run must not reach a slot it writes.
    static float nearestShare (const Values& v) noexcept { return std::min (1.0f, v.ratio); }

    // Line A's read is the loop's plain one. Here, for the whole run: line B's taps,
    // the output mix, then line B's write (it never feeds line A, so it may come
    // before line A's).
    void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        LineB& l = lineB[0];
        LineB& r = lineB[1];
        float* const lineL = l.line.data();
        float* const lineR = r.line.data();
        const std::int32_t w0 = pos;
        alignas (16) float sL[Tile::kLength], sR[Tile::kLength]; // what enters line B, [0, n) written below

        const bool stale = clean < size;
        if (stale)
        {
            const std::int32_t count = std::min (size - clean, kClearPerSample * n);
            clearBehind (lineL, size, w0, clean + 1, count);
            clearBehind (lineR, size, w0, clean + 1, count);
            clean += count;
        }

        // In groups of four samples: line B's tone filter (the same first-order tone
        // as line A, high-pass first), feedback and input, its write limiter's
        // follower and the limit. The follower of a group steps beside the tone
        // filter of the next, so that the two serial chains run side by side. They
        // hold the two channels in lanes 0 and 1 (repeated in 2 and 3), one sample
        // after another; the rest goes four samples at a time.
        const bool shape = ! e.bv.infinite;
        const Vec4 cHp = splat (e.sb.cHp), cLp = splat (e.sb.cLp);
        Vec4 hp = bothPairs (l.toneHp, r.toneHp), lp = bothPairs (l.toneLp, r.toneLp);
        Vec4 lev = bothPairs (l.lim.level, r.lim.level);
        const Vec4 att = bothPairs (l.lim.att, r.lim.att), rel = bothPairs (l.lim.rel, r.lim.rel);
        const Vec4 fb = splat (e.bv.fb);
        const Vec4 q = splat (v.q), rest = splat (1.0f - v.q);
        CV_VEC4_CONSTANT (zero, 0.0f);
        CV_VEC4_CONSTANT (limitLevel, 0.6f);
        // The group waiting for its follower: its values (a non-finite one dropped)
        // and which of them were finite.
        Vec4 xl = zero, xr = zero;
        Mask4 okL {}, okR {};
        // One follower step; a non-finite value clears it.
        const auto follow = [&] (int k, Vec4 (&lv)[4]) {
            const Vec4 a = abs4 (samplePair (xl, xr, k));
            lev += (a - lev) * select (a > lev, att, rel);
            lev = select ((Mask4) samplePair ((Vec4) okL, (Vec4) okR, k), lev, zero);
            lv[k] = lev;
        };
        // Above 0.6 the value is scaled back to 0.6 of the followed level; then the
        // last soft clip.
        const auto limit = [&] (int at, const Vec4 (&lv)[4]) {
            Vec4 ll, lr;
            pairsToLeftRight (lv, ll, lr);
            Vec4 ol = xl, orr = xr;
            const Mask4 overL = ll > limitLevel;
            const Mask4 overR = lr > limitLevel;
            if (anyLane (overL | overR))
            {
                ol = select (overL, ol * (limitLevel / ll), ol);
                orr = select (overR, orr * (limitLevel / lr), orr);
            }
            store4 (sL + at, softClip4 (ol));
            store4 (sR + at, softClip4 (orr));
        };
        // One group of four from j: this group's tone filter beside the last group's
        // follower (a whole group: only the run's last may be shorter), then its
        // values on their way in.
        const auto group = [&] (int j, Vec4 bl, Vec4 br) {
            const int count = std::min (4, n - j);
            Vec4 o[4] {}, lv[4] {};
            const bool waiting = j > 0;
            const auto tone = [&] (int k) {
                const Vec4 x = samplePair (bl, br, k);
                hp += (x - hp) * cHp;
                lp += (x - hp - lp) * cLp;
                o[k] = lp;
            };
            if (shape && waiting && count == 4)
                for (int k = 0; k < 4; ++k)
                {
                    tone (k);
                    follow (k, lv);
                }
            else
                for (int k = 0; k < 4; ++k)
                {
                    if (shape && k < count)
                        tone (k);
                    if (waiting)
                        follow (k, lv);
                }
            if (shape)
                pairsToLeftRight (o, bl, br);
            if (waiting)
                limit (j - 4, lv);

            const Vec4 vl = softClip4 (fb * bl) + q * load4 (t.inL + j) + rest * load4 (t.yL + j);
            const Vec4 vr = softClip4 (fb * br) + q * load4 (t.inR + j) + rest * load4 (t.yR + j);
            okL = finiteLanes (vl);
            okR = finiteLanes (vr);
            xl = select (okL, vl, zero);
            xr = select (okR, vr, zero);
        };
        // Line B's taps and the output mix eight samples at a time (one register in
        // the loop's AVX2 build; the tile's arrays hold whole groups of eight).
        using L = Lanes<Vec8>;
        const Vec8 ratio = L::all (v.ratio);
        const Vec8 balL = L::all (v.balance[0]), balR = L::all (v.balance[1]);
        const Vec8 restL = L::all (1.0f - v.balance[0]), restR = L::all (1.0f - v.balance[1]);
        int j = 0;
        for (int j8 = 0; j8 < n; j8 += 8)
        {
            const std::int32_t w = w0 + j8 >= size ? w0 + j8 - size : w0 + j8;
            const Vec8 dl = ratio * loadLanes<Vec8> (t.dL + j8);
            const Vec8 dr = ratio * loadLanes<Vec8> (t.dR + j8);
            Vec8 bl = readLineLanes<Vec8> (lineL, size, w, dl);
            Vec8 br = readLineLanes<Vec8> (lineR, size, w, dr);
            if (stale)
            {
                // A read at d touches slots up to d + 2 behind its own sample, which
                // is j8 + lane samples after the run's first.
                const Vec8 reach = L::all ((float) (clean + j8) - 3.0f) + Vec8 { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
                bl = selectLanes<Vec8> (dl <= reach, bl, L::all (0.0f));
                br = selectLanes<Vec8> (dr <= reach, br, L::all (0.0f));
            }
            storeLanes (t.outL + j8, balL * loadLanes<Vec8> (t.yL + j8) + restL * bl);
            storeLanes (t.outR + j8, balR * loadLanes<Vec8> (t.yR + j8) + restR * br);
            Vec4 bl0, bl1, br0, br1;
            splitQuads (bl, bl0, bl1);
            splitQuads (br, br0, br1);
            group (j8, bl0, br0);
            j = j8 + 4;
            if (j < n)
            {
                group (j, bl1, br1);
                j += 4;
            }
        }
        // The last group's follower.
        {
            const int at = j - 4;
            Vec4 lv[4] {};
            forEachOfFour (n - at, [&] (int k) { follow (k, lv); });
            limit (at, lv);
        }
        l.toneHp = hp[0];
        r.toneHp = hp[1];
        l.toneLp = lp[0];
        r.toneLp = lp[1];
        l.lim.level = lev[0];
        r.lim.level = lev[1];
        writeRun (lineL, size, w0, sL, n);
        writeRun (lineR, size, w0, sR, n);
        pos = w0 + n >= size ? w0 + n - size : w0 + n;
        clean = std::min (size, clean + n);
        written = true;
    }
};
} // namespace cv
