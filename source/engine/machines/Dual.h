#pragma once

// DUAL: a second delay line per channel. TIME 2 (P1) sets line B's delay as a
// ratio of line A's; SER/PAR (P2) feeds line B from line A's repeats (0) or from
// the input (1). Line B has its own tone filter and write limiter, no saturation
// and no cross feedback between the channels.

#include "engine/Machine.h"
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
    // before line A's). Line B's tone filter and limiter follower go sample by
    // sample, the rest four samples at a time.
    void shapeTile (EngineCore& e, const Values& v, Tile& t, int n) noexcept
    {
        LineB& l = lineB[0];
        LineB& r = lineB[1];
        float* const lineL = l.line.data();
        float* const lineR = r.line.data();
        const std::int32_t w0 = pos;
        const Vec4 ratio = splat (v.ratio);
        const Vec4 balL = splat (v.balance[0]), balR = splat (v.balance[1]);
        const Vec4 restL = splat (1.0f - v.balance[0]), restR = splat (1.0f - v.balance[1]);
        alignas (16) float sL[Tile::kLength] = {}, sR[Tile::kLength] = {}; // line B taps, then its values

        const bool stale = clean < size;
        if (stale)
        {
            const std::int32_t count = std::min (size - clean, kClearPerSample * n);
            clearBehind (lineL, size, w0, clean + 1, count);
            clearBehind (lineR, size, w0, clean + 1, count);
            clean += count;
        }

        for (int j = 0; j < n; j += 4)
        {
            const std::int32_t w = w0 + j >= size ? w0 + j - size : w0 + j;
            const Vec4 dl = ratio * load4 (t.dL + j);
            const Vec4 dr = ratio * load4 (t.dR + j);
            Vec4 bl = readLineFour (lineL, size, w, dl);
            Vec4 br = readLineFour (lineR, size, w, dr);
            if (stale)
            {
                // A read at d touches slots up to d + 2 behind its own sample, which
                // is j + lane samples after the run's first.
                const Vec4 limit = splat ((float) (clean + j) - 3.0f) + Vec4 { 0.0f, 1.0f, 2.0f, 3.0f };
                CV_VEC4_CONSTANT (zero, 0.0f);
                bl = select (dl <= limit, bl, zero);
                br = select (dr <= limit, br, zero);
            }
            store4 (sL + j, bl);
            store4 (sR + j, br);
            store4 (t.outL + j, balL * load4 (t.yL + j) + restL * bl);
            store4 (t.outR + j, balR * load4 (t.yR + j) + restR * br);
        }

        if (! e.bv.infinite)
        {
            // The same first-order tone as line A, high-pass first.
            const float cHp = e.sb.cHp, cLp = e.sb.cLp;
            float hpL = l.toneHp, hpR = r.toneHp, lpL = l.toneLp, lpR = r.toneLp;
            for (int j = 0; j < n; ++j)
            {
                hpL += (sL[j] - hpL) * cHp;
                hpR += (sR[j] - hpR) * cHp;
                lpL += (sL[j] - hpL - lpL) * cLp;
                lpR += (sR[j] - hpR - lpR) * cLp;
                sL[j] = lpL;
                sR[j] = lpR;
            }
            l.toneHp = hpL;
            r.toneHp = hpR;
            l.toneLp = lpL;
            r.toneLp = lpR;
        }

        const Vec4 fb = splat (e.bv.fb);
        const Vec4 q = splat (v.q), rest = splat (1.0f - v.q);
        CV_VEC4_CONSTANT (zero, 0.0f);
        for (int j = 0; j < n; j += 4)
        {
            const Vec4 vl = softClip4 (fb * load4 (sL + j)) + q * load4 (t.inL + j) + rest * load4 (t.yL + j);
            const Vec4 vr = softClip4 (fb * load4 (sR + j)) + q * load4 (t.inR + j) + rest * load4 (t.yR + j);
            // A non-finite value is dropped (the follower below clears for it).
            store4 (sL + j, select (finiteLanes (vl), vl, zero));
            store4 (sR + j, select (finiteLanes (vr), vr, zero));
            store4 (t.levL + j, vl);
            store4 (t.levR + j, vr);
        }

        // Line B's write limiter: a non-finite value clears the follower.
        float levL = l.lim.level, levR = r.lim.level;
        const float attL = l.lim.att, attR = r.lim.att, relL = l.lim.rel, relR = r.lim.rel;
        for (int j = 0; j < n; ++j)
        {
            const float al = std::fabs (sL[j]);
            const float ar = std::fabs (sR[j]);
            levL += (al - levL) * (al > levL ? attL : relL);
            levR += (ar - levR) * (ar > levR ? attR : relR);
            levL = t.levL[j] - t.levL[j] == 0.0f ? levL : 0.0f;
            levR = t.levR[j] - t.levR[j] == 0.0f ? levR : 0.0f;
            t.levL[j] = levL;
            t.levR[j] = levR;
        }
        l.lim.level = levL;
        r.lim.level = levR;

        CV_VEC4_CONSTANT (limitLevel, 0.6f);
        for (int j = 0; j < n; j += 4)
        {
            Vec4 vl = load4 (sL + j);
            Vec4 vr = load4 (sR + j);
            const Vec4 ll = load4 (t.levL + j);
            const Vec4 lr = load4 (t.levR + j);
            const Mask4 overL = ll > limitLevel;
            const Mask4 overR = lr > limitLevel;
            if (anyLane (overL | overR))
            {
                vl = select (overL, vl * (limitLevel / ll), vl);
                vr = select (overR, vr * (limitLevel / lr), vr);
            }
            store4 (sL + j, softClip4 (vl));
            store4 (sR + j, softClip4 (vr));
        }
        writeRun (lineL, size, w0, sL, n);
        writeRun (lineR, size, w0, sR, n);
        pos = w0 + n >= size ? w0 + n - size : w0 + n;
        clean = std::min (size, clean + n);
        written = true;
    }
};
} // namespace cv
