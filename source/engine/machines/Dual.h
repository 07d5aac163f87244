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

    static Taps read (Engine& e, Pair d, const Values& v) noexcept
    {
        Engine::Chan& l = e.ch[0];
        Engine::Chan& r = e.ch[1];
        const Pair tapA = readPlainPair (e, d);
        const Pair tapB = readLinePair (l.line2.data(), r.line2.data(), l.line2Size, l.line2Pos, v.ratio * d);
        l.tap2 = tapB[0];
        r.tap2 = tapB[1];
        return { v.balance * tapA + (1.0f - v.balance) * tapB, tapA };
    }

    // Line B write of both channels, after line A's; input holds line A's input
    // terms, taps.y line A's taps.
    static void afterWrite (Engine& e, const Taps& taps, Pair input, const Values& v) noexcept
    {
        Engine::Chan& l = e.ch[0];
        Engine::Chan& r = e.ch[1];
        Pair s = makePair (l.tap2, r.tap2);
        if (! e.bv.infinite)
        {
            // The same first-order tone as line A, high-pass first.
            Pair hp = makePair (l.tone2Hp, r.tone2Hp);
            Pair lp = makePair (l.tone2Lp, r.tone2Lp);
            hp += (s - hp) * e.sb.cHp;
            lp += (s - hp - lp) * e.sb.cLp;
            l.tone2Hp = hp[0];
            r.tone2Hp = hp[1];
            l.tone2Lp = lp[0];
            r.tone2Lp = lp[1];
            s = lp;
        }
        s = softClip (e.bv.fb * s);

        Pair vB = s + v.q * input + (1.0f - v.q) * taps.y;

        // Write limiter lim2: a non-finite value is dropped and clears the follower.
        const PairMask finite = finiteLanes (vB);
        vB = select (finite, vB, splat (0.0f));
        const Pair av = absPair (vB);
        Pair level = makePair (l.lim2.level, r.lim2.level);
        level += (av - level) * select (av > level, makePair (l.lim2.att, r.lim2.att), makePair (l.lim2.rel, r.lim2.rel));
        level = select (finite, level, splat (0.0f));
        l.lim2.level = level[0];
        r.lim2.level = level[1];
        const PairMask over = level > 0.6f;
        if (anyLane01 (over))
            vB = select (over, vB * (0.6f / level), vB);
        vB = softClip (vB);

        const std::int32_t pos = l.line2Pos;
        l.line2[(size_t) pos] = vB[0];
        r.line2[(size_t) pos] = vB[1];
        const std::int32_t next = pos + 1 == l.line2Size ? 0 : pos + 1;
        l.line2Pos = next;
        r.line2Pos = next;
    }
};
} // namespace cv
