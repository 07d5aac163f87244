#pragma once

// DUAL: a second delay line per channel. TIME 2 (P1) sets line B's delay as a
// ratio of line A's; SER/PAR (P2) feeds line B from line A's repeats (0) or from
// the input (1). Line B has its own tone filter and write limiter, no saturation
// and no cross feedback between the channels.

#include "engine/Machine.h"
#include "engine/Pairs.h"
#include "engine/SecondLine.h"
#include "shared/MachineTables.h"

#include <vector>

namespace cv
{
struct Dual : MachineBase
{
    static constexpr const char* kName = "DUAL"; // its row in shared/MachineNames.h
    static constexpr Hooks kHooks { .shapeTile = true, .secondLine = true };

    // Line B of one channel.
    struct LineB
    {
        std::vector<float> line;
    };

    LineB lineB[2];            // left, right
    SecondLine second;         // line B's tone filter and write limiter, and a run's values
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
            b.line.assign ((size_t) size, 0.0f);
        for (auto& lim : second.lim)
        {
            lim.att = onePoleForTime (sampleRate, 0.0005f);
            lim.rel = onePoleForTime (sampleRate, 0.15f);
        }
        pos = 0;
        clean = size;
        written = false;
    }

    void reset() noexcept
    {
        second.reset();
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

    // Share of the input in what enters line B (the rest: line A's reads).
    static float secondInputShare (const Values& v) noexcept { return v.q; }

    // Line A's read is the loop's plain one. For the whole run: line B's taps (into
    // second.run.bL/bR) and the output mix. Line B never feeds line A, so it may be
    // written before line A is.
    void readSecond (EngineCore&, const Values& v, Tile& t, int n) noexcept
    {
        float* const lineL = lineB[0].line.data();
        float* const lineR = lineB[1].line.data();
        const std::int32_t w0 = pos;
        SecondLine::Run& run = second.run;

        const bool stale = clean < size;
        if (stale)
        {
            const std::int32_t count = std::min (size - clean, kClearPerSample * n);
            clearBehind (lineL, size, w0, clean + 1, count);
            clearBehind (lineR, size, w0, clean + 1, count);
            clean += count;
        }

        // Eight samples at a time (one register in the loop's AVX2 build; the
        // tile's arrays hold whole groups of eight).
        using L = Lanes<Vec8>;
        const Vec8 ratio = L::all (v.ratio);
        const Vec8 balL = L::all (v.balance[0]), balR = L::all (v.balance[1]);
        const Vec8 restL = L::all (1.0f - v.balance[0]), restR = L::all (1.0f - v.balance[1]);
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
            storeLanes (run.bL + j8, bl);
            storeLanes (run.bR + j8, br);
            storeLanes (t.outL + j8, balL * loadLanes<Vec8> (t.yL + j8) + restL * bl);
            storeLanes (t.outR + j8, balR * loadLanes<Vec8> (t.yR + j8) + restR * br);
        }
    }

    // Line B's write of the run, from second.run.vL/vR.
    void writeSecond (int n) noexcept
    {
        writeRun (lineB[0].line.data(), size, pos, second.run.vL, n);
        writeRun (lineB[1].line.data(), size, pos, second.run.vR, n);
        pos = pos + n >= size ? pos + n - size : pos + n;
        clean = std::min (size, clean + n);
        written = true;
    }

    // The whole run with line B's steps one after another, as the loop's steps
    // beside its own must give them: the tone filter, feedback and input, the
    // write limiter's follower and the limit.
    void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        readSecond (e, v, t, n);
        SecondLine::Run& run = second.run;
        const bool shape = ! e.bv.infinite;
        const Vec4 cHp = splat (e.sb.cHp), cLp = splat (e.sb.cLp);
        Vec4 hp = bothPairs (second.hp[0], second.hp[1]), lp = bothPairs (second.lp[0], second.lp[1]);
        Vec4 lev = bothPairs (second.lim[0].level, second.lim[1].level);
        const Vec4 att = bothPairs (second.lim[0].att, second.lim[1].att);
        const Vec4 rel = bothPairs (second.lim[0].rel, second.lim[1].rel);
        const Vec4 fb = splat (e.bv.fb);
        const Vec4 q = splat (v.q), rest = splat (1.0f - v.q);
        CV_VEC4_CONSTANT (zero, 0.0f);
        CV_VEC4_CONSTANT (limitLevel, 0.6f);
        for (int j = 0; j < n; j += 4)
        {
            const int count = std::min (4, n - j);
            Vec4 bl = load4 (run.bL + j), br = load4 (run.bR + j);
            if (shape)
            {
                Vec4 o[4] {};
                forEachOfFour (count, [&] (int k) {
                    const Vec4 x = samplePair (bl, br, k);
                    hp += (x - hp) * cHp;
                    lp += (x - hp - lp) * cLp;
                    o[k] = lp;
                });
                pairsToLeftRight (o, bl, br);
            }
            const Vec4 vl = softClip4 (fb * bl) + q * load4 (t.inL + j) + rest * load4 (t.yL + j);
            const Vec4 vr = softClip4 (fb * br) + q * load4 (t.inR + j) + rest * load4 (t.yR + j);
            // The follower; a non-finite value is dropped and clears it.
            const Mask4 okL = finiteLanes (vl), okR = finiteLanes (vr);
            const Vec4 xl = select (okL, vl, zero), xr = select (okR, vr, zero);
            Vec4 lv[4] {};
            forEachOfFour (count, [&] (int k) {
                const Vec4 a = abs4 (samplePair (xl, xr, k));
                lev += (a - lev) * select (a > lev, att, rel);
                lev = select ((Mask4) samplePair ((Vec4) okL, (Vec4) okR, k), lev, zero);
                lv[k] = lev;
            });
            // Above 0.6 the value is scaled back to 0.6 of the followed level; then
            // the last soft clip.
            Vec4 ll, lr;
            pairsToLeftRight (lv, ll, lr);
            Vec4 ol = xl, orr = xr;
            const Mask4 overL = ll > limitLevel, overR = lr > limitLevel;
            if (anyLane (overL | overR))
            {
                ol = select (overL, ol * (limitLevel / ll), ol);
                orr = select (overR, orr * (limitLevel / lr), orr);
            }
            store4 (run.vL + j, softClip4 (ol));
            store4 (run.vR + j, softClip4 (orr));
        }
        for (int c = 0; c < 2; ++c)
        {
            second.hp[c] = hp[c];
            second.lp[c] = lp[c];
            second.lim[c].level = lev[c];
        }
        writeSecond (n);
    }
};
} // namespace cv
