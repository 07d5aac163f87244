#pragma once

// DUAL: a second delay line per channel. TIME 2 (P1) sets line B's delay as a
// ratio of line A's; SER/PAR (P2) feeds line B from line A's repeats (0) or from
// the input (1). Line B has its own tone filter and write limiter, no saturation
// and no cross feedback between the channels.

#include "engine/LineSupply.h"
#include "engine/Machine.h"
#include "engine/Pairs.h"
#include "engine/SecondLine.h"
#include "shared/MachineTables.h"

#include <memory>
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
    float lastTap[2] {};       // line B's latest reads, left and right (what its tone filter takes)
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

    // Line B on demand, when the owner has given the supply a waker: the lines
    // exist only while DUAL runs (or once provideLines made them). From the
    // moment DUAL is chosen until they arrive, runs read and write a short
    // stage instead, with the same slots behind the write index as the lines
    // would have: every slot a read reaches there holds what DUAL wrote since it
    // was chosen, or silence, as it would in the lines, so the sound is the same
    // whenever they arrive. They come in well under a millisecond; the stage
    // holds half a second (were they later, line B's echoes would be cut to it).
    std::unique_ptr<LineSupply> supply = std::make_unique<LineSupply>(); // behind a pointer: the engine stays movable
    std::vector<float> stage[2];
    std::int32_t stageSize = 0;
    std::int32_t stagePos = 0;
    std::int32_t staged = 0;                 // slots written since the stage was cleared
    std::unique_ptr<LinePair> carrier;       // the empty pair the lines go back in
    std::unique_ptr<LinePair> returning[2];  // pairs on their way back
    bool asked = false;                      // lines were asked for and have not come yet
    bool ran = false;                        // DUAL ran since the last housekeep
    bool keep = false;                       // the lines stay whatever machine runs

    bool onStage() const noexcept { return lineB[0].line.empty(); }
    float* ring (int c) noexcept { return onStage() ? stage[c].data() : lineB[c].line.data(); }
    std::int32_t ringSize() const noexcept { return onStage() ? stageSize : size; }
    std::int32_t ringPos() const noexcept { return onStage() ? stagePos : pos; }

    void prepare (float sampleRate)
    {
        size = lineLengthFor (sampleRate);
        if (supply->suppliesLater())
        {
            // Lines of another rate go; those of this one stay, cleared.
            for (auto& b : lineB)
            {
                if ((std::int32_t) b.line.size() != size)
                    std::vector<float>().swap (b.line);
                else
                    std::fill (b.line.begin(), b.line.end(), 0.0f);
            }
            if (onStage())
                carrier.reset();
            supply->want (0);
            asked = false;
            delete supply->take(); // made for the rate before
            stageSize = (std::int32_t) (sampleRate * 0.5f) + 64;
            for (auto& b : stage)
                b.assign ((size_t) stageSize, 0.0f);
        }
        else
        {
            for (auto& b : lineB)
                assignSilence (b.line, size);
        }
        for (auto& lim : second.lim)
        {
            lim.att = onePoleForTime (sampleRate, 0.0005f);
            lim.rel = onePoleForTime (sampleRate, 0.15f);
        }
        pos = 0;
        stagePos = 0;
        staged = 0;
        clean = size;
        written = false;
    }

    // Makes line B now, where the lines come on demand: prepare's part when DUAL
    // is already chosen (a restored state). Not while the audio thread runs.
    void provideLines()
    {
        if (! onStage() || size <= 0)
            return;
        auto pair = std::make_unique<LinePair>();
        assignSilence (pair->left, size);
        assignSilence (pair->right, size);
        adopt (pair.release());
    }

    void reset() noexcept
    {
        second.reset();
        // Line B has not moved since it was last chosen: what was clean then is clean now.
        if (written)
            clean = 0;
        written = false;
        rising.stop();
        // The stage holds nothing the lines will not: every slot silent again.
        for (auto& b : stage)
            std::fill (b.begin(), b.end(), 0.0f);
        staged = 0;
    }

    // Once per sub-block, chosen or not: lines DUAL no longer runs on go back.
    void housekeep (bool chosen) noexcept
    {
        if (! supply->suppliesLater())
            return;
        sendBack();
        if (chosen || ran || keep)
        {
            ran = false;
            return;
        }
        if (asked)
        {
            supply->want (0);
            asked = false;
        }
        if (LinePair* late = supply->take())
            stash (late);
        if (! onStage() && carrier != nullptr)
        {
            for (int c = 0; c < 2; ++c)
                std::swap (lineB[c].line, c == 0 ? carrier->left : carrier->right);
            stash (carrier.release());
        }
        sendBack();
    }

    void enter (const EngineCore& e) noexcept
    {
        reset();
        rising.begin (e);
    }

    // Line B takes its first values in rising (see EntryRamp).
    EntryRamp rising;

    // A pair that arrived: the stage's slots go into it and it becomes line B.
    void adopt (LinePair* pair) noexcept
    {
        if (! onStage() || (std::int32_t) pair->left.size() != size || (std::int32_t) pair->right.size() != size)
        {
            stash (pair); // made for another rate
            return;
        }
        const std::int32_t count = std::min (staged, stageSize - 1);
        for (int c = 0; c < 2; ++c)
        {
            auto& to = c == 0 ? pair->left : pair->right;
            const float* from = stage[c].data();
            for (std::int32_t k = 1; k <= count; ++k)
            {
                const std::int32_t at = pos - k < 0 ? pos - k + size : pos - k;
                const std::int32_t was = stagePos - k < 0 ? stagePos - k + stageSize : stagePos - k;
                to[(size_t) at] = from[was];
            }
            std::swap (lineB[c].line, to);
        }
        if (carrier != nullptr)
            stash (carrier.release());
        carrier.reset (pair); // now holding the empty vectors
        if (asked)
            supply->want (0);
        asked = false;
    }

    void stash (LinePair* pair) noexcept
    {
        for (auto& r : returning)
            if (r == nullptr)
            {
                r.reset (pair);
                return;
            }
        // Both slots full (the serving thread stalled): hand it straight back.
        if (! supply->giveBack (pair))
            returning[0].reset (pair); // not reached: frees on the audio thread only then
    }

    void sendBack() noexcept
    {
        for (auto& r : returning)
            if (r != nullptr && supply->giveBack (r.get()))
                r.release();
    }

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
        ran = true;
        if (onStage())
        {
            if (LinePair* arrived = supply->take())
                adopt (arrived);
            else if (! asked && supply->suppliesLater())
            {
                supply->want (size);
                asked = true;
            }
        }
        float* const lineL = ring (0);
        float* const lineR = ring (1);
        const std::int32_t ringLength = ringSize();
        const std::int32_t w0 = ringPos();
        SecondLine::Run& run = second.run;

        const bool stale = clean < size;
        if (stale)
        {
            const std::int32_t count = std::min (size - clean, kClearPerSample * n);
            // The stage is cleared whenever clean goes back to 0.
            if (! onStage())
            {
                clearBehind (lineL, size, w0, clean + 1, count);
                clearBehind (lineR, size, w0, clean + 1, count);
            }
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
            const std::int32_t w = w0 + j >= ringLength ? w0 + j - ringLength : w0 + j;
            const W dl = ratio * loadLanes<W> (t.dL + j);
            const W dr = ratio * loadLanes<W> (t.dR + j);
            W bl = readLineLanes<W> (lineL, ringLength, w, dl);
            W br = readLineLanes<W> (lineR, ringLength, w, dr);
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
        if (n > 0)
        {
            lastTap[0] = run.bL[n - 1];
            lastTap[1] = run.bR[n - 1];
        }
    }

    // Line B's write of the run, from second.run.vL/vR.
    void writeSecond (int n) noexcept
    {
        if (rising.running())
            rising.apply (second.run.vL, second.run.vR, n);
        writeRun (ring (0), ringSize(), ringPos(), second.run.vL, n);
        writeRun (ring (1), ringSize(), ringPos(), second.run.vR, n);
        if (onStage())
        {
            stagePos = stagePos + n >= stageSize ? stagePos + n - stageSize : stagePos + n;
            staged = std::min (stageSize, staged + n);
        }
        pos = pos + n >= size ? pos + n - size : pos + n;
        clean = std::min (size, clean + n);
        written = true;
    }
};
} // namespace cv
