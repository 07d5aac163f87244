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
    static constexpr Hooks kHooks { .secondLine = true };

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
        rising.stop();
    }

    void enter (const EngineCore& e) noexcept
    {
        reset();
        rising.begin (e);
    }

    // Line B takes its first values in rising (see EntryRamp).
    EntryRamp rising;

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
    template <class W>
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

        // A vector of W at a time (the tile's arrays hold whole vectors).
        using L = Lanes<W>;
        const W ratio = L::all (v.ratio);
        const W balL = L::all (v.balance[0]), balR = L::all (v.balance[1]);
        const W restL = L::all (1.0f - v.balance[0]), restR = L::all (1.0f - v.balance[1]);
        const W lanes = laneIndices<W>();
        for (int j = 0; j < n; j += L::count)
        {
            const std::int32_t w = w0 + j >= size ? w0 + j - size : w0 + j;
            const W dl = ratio * loadLanes<W> (t.dL + j);
            const W dr = ratio * loadLanes<W> (t.dR + j);
            W bl = readLineLanes<W> (lineL, size, w, dl);
            W br = readLineLanes<W> (lineR, size, w, dr);
            if (stale)
            {
                // A read at d touches slots up to d + 2 behind its own sample, which
                // is j + lane samples after the run's first.
                const W reach = L::all ((float) (clean + j) - 3.0f) + lanes;
                bl = selectLanes<W> (dl <= reach, bl, L::all (0.0f));
                br = selectLanes<W> (dr <= reach, br, L::all (0.0f));
            }
            storeLanes (run.bL + j, bl);
            storeLanes (run.bR + j, br);
            storeLanes (t.outL + j, balL * loadLanes<W> (t.yL + j) + restL * bl);
            storeLanes (t.outR + j, balR * loadLanes<W> (t.yR + j) + restR * br);
        }
    }

    // Line B's write of the run, from second.run.vL/vR.
    void writeSecond (int n) noexcept
    {
        if (rising.running())
            rising.apply (second.run.vL, second.run.vR, n);
        writeRun (lineB[0].line.data(), size, pos, second.run.vL, n);
        writeRun (lineB[1].line.data(), size, pos, second.run.vR, n);
        pos = pos + n >= size ? pos + n - size : pos + n;
        clean = std::min (size, clean + n);
        written = true;
    }
};
} // namespace cv
