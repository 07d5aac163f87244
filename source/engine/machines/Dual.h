#pragma once

// DUAL: a second delay line per channel. TIME 2 (P1) sets line B's delay as a
// ratio of line A's; SER/PAR (P2) feeds line B from line A's repeats (0) or from
// the input (1). Line B has its own tone filter and write limiter, no saturation
// and no cross feedback between the channels.

#include "engine/Machine.h"
#include "shared/MachineTables.h"

namespace cv
{
struct Dual : MachineBase
{
    struct Values
    {
        Pair balance;  // share of line A in each channel's output: 0.5 +- 0.5 w
        float ratio;   // line B delay / line A delay, 0.25..2
        float q;       // 0 series (fed by line A), 1 parallel (fed by the input)
    };

    static Values values (const Engine& e) noexcept
    {
        Values v;
        v.balance = makePair (0.5f + 0.5f * e.bv.w, 0.5f - 0.5f * e.bv.w);
        v.ratio = dualRatio (e.bv.p1);
        v.q = e.bv.p2;
        return v;
    }

    // Its hooks run a whole run up to the read before the loop writes it (EngineLoop.h).
    static constexpr bool kTiled = true;

    // Line B is read at ratio x the delay, and a run must not reach a slot it writes.
    static float nearestShare (const Values& v) noexcept { return std::min (1.0f, v.ratio); }

    // Line A's read is the loop's plain one. Here, for the whole run: line B's taps,
    // the output mix, then line B's write (it never feeds line A, so it may come
    // before line A's). Line B's tone filter and limiter follower go sample by
    // sample, the rest four samples at a time.
    static void shapeTile (Engine& e, const Values& v, Tile& t, int n) noexcept
    {
        Engine::Chan& l = e.ch[0];
        Engine::Chan& r = e.ch[1];
        float* const lineL = l.line2.data();
        float* const lineR = r.line2.data();
        const std::int32_t size = l.line2Size;
        const std::int32_t w0 = l.line2Pos;
        const Pair ratio = splat (v.ratio);
        const Pair balL = splat (v.balance[0]), balR = splat (v.balance[1]);
        const Pair restL = splat (1.0f - v.balance[0]), restR = splat (1.0f - v.balance[1]);
        alignas (16) float sL[Tile::kLength] = {}, sR[Tile::kLength] = {}; // line B taps, then its values

        for (int j = 0; j < n; j += 4)
        {
            const std::int32_t w = w0 + j >= size ? w0 + j - size : w0 + j;
            const Pair bl = readLineFour (lineL, size, w, ratio * load4 (t.dL + j));
            const Pair br = readLineFour (lineR, size, w, ratio * load4 (t.dR + j));
            store4 (sL + j, bl);
            store4 (sR + j, br);
            store4 (t.outL + j, balL * load4 (t.yL + j) + restL * bl);
            store4 (t.outR + j, balR * load4 (t.yR + j) + restR * br);
        }
        l.tap2 = sL[n - 1];
        r.tap2 = sR[n - 1];

        if (! e.bv.infinite)
        {
            // The same first-order tone as line A, high-pass first.
            const float cHp = e.sb.cHp, cLp = e.sb.cLp;
            float hpL = l.tone2Hp, hpR = r.tone2Hp, lpL = l.tone2Lp, lpR = r.tone2Lp;
            for (int j = 0; j < n; ++j)
            {
                hpL += (sL[j] - hpL) * cHp;
                hpR += (sR[j] - hpR) * cHp;
                lpL += (sL[j] - hpL - lpL) * cLp;
                lpR += (sR[j] - hpR - lpR) * cLp;
                sL[j] = lpL;
                sR[j] = lpR;
            }
            l.tone2Hp = hpL;
            r.tone2Hp = hpR;
            l.tone2Lp = lpL;
            r.tone2Lp = lpR;
        }

        const Pair fb = splat (e.bv.fb);
        const Pair q = splat (v.q), rest = splat (1.0f - v.q);
        CV_PAIR_CONSTANT (zero, 0.0f);
        for (int j = 0; j < n; j += 4)
        {
            const Pair vl = softClip4 (fb * load4 (sL + j)) + q * load4 (t.inL + j) + rest * load4 (t.yL + j);
            const Pair vr = softClip4 (fb * load4 (sR + j)) + q * load4 (t.inR + j) + rest * load4 (t.yR + j);
            // A non-finite value is dropped (the follower below clears for it).
            store4 (sL + j, select (finiteLanes (vl), vl, zero));
            store4 (sR + j, select (finiteLanes (vr), vr, zero));
            store4 (t.levL + j, vl);
            store4 (t.levR + j, vr);
        }

        // Write limiter lim2: a non-finite value clears the follower.
        float levL = l.lim2.level, levR = r.lim2.level;
        const float attL = l.lim2.att, attR = r.lim2.att, relL = l.lim2.rel, relR = r.lim2.rel;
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
        l.lim2.level = levL;
        r.lim2.level = levR;

        CV_PAIR_CONSTANT (limitLevel, 0.6f);
        for (int j = 0; j < n; j += 4)
        {
            Pair vl = load4 (sL + j);
            Pair vr = load4 (sR + j);
            const Pair ll = load4 (t.levL + j);
            const Pair lr = load4 (t.levR + j);
            const PairMask overL = ll > limitLevel;
            const PairMask overR = lr > limitLevel;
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
        const std::int32_t end = w0 + n >= size ? w0 + n - size : w0 + n;
        l.line2Pos = end;
        r.line2Pos = end;
    }
};
} // namespace cv
