// DUAL's line B made on demand: an engine whose lines come from another thread
// (here the test, serving the supply between blocks at chosen moments) sounds
// bit for bit like one whose lines were made in prepare, whenever they arrive,
// through machine changes into and out of DUAL; the audio thread allocates
// nothing meanwhile, and the lines exist only while DUAL runs.

#include "support/AllocationCounter.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

std::atomic<int> wakeUps { 0 };
void countWake (void*) noexcept { wakeUps.fetch_add (1); }

// Noise bursts and clicks, so both lines carry something all along.
Stereo input (size_t n)
{
    Stereo in (n);
    std::uint32_t s = 777u;
    for (size_t k = 0; k < n; ++k)
    {
        const bool burst = (k / 4800) % 5 == 0;
        for (float* x : { &in.l[k], &in.r[k] })
        {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            *x = burst ? 0.4f * ((float) (s & 0xffffffu) / 8388608.0f - 1.0f) : 0.0f;
        }
        if (k % 7001 == 0)
            in.l[k] += 0.8f;
    }
    return in;
}

cv::EngineParams settings (int machine, float p1, float p2)
{
    cv::EngineParams p = quiet (machine, 180.0f, p1, p2);
    p.repeats = 0.7f;
    p.grit = 0.3f;
    p.depth = 0.4f;
    p.spread = 0.8f;
    return p;
}

struct Case
{
    const char* name;
    std::vector<Change> changes;
    // Blocks (counted from 0) before which the lines are served; none: never.
    std::vector<size_t> serveBefore;
    bool dualAtPrepare = false; // the owner asks for the lines in prepare
};

constexpr int kDigital = cv::indexOf<cv::Digital>;
constexpr int kDual = cv::indexOf<cv::Dual>;

size_t at (double seconds) { return (size_t) (seconds * kRate) / kBlock * kBlock; }

std::vector<Case> cases()
{
    // DIGITAL, then DUAL at 0.3 s (ratio 2x: line B reads 360 ms back), back to
    // DIGITAL at 0.9 s, DUAL again at 1.2 s (parallel, 1/2).
    const std::vector<Change> switches = {
        { 0, settings (kDigital, 0.3f, 0.5f) },
        { at (0.3), settings (kDual, 1.0f, 0.0f) },
        { at (0.9), settings (kDigital, 0.3f, 0.5f) },
        { at (1.2), settings (kDual, 0.25f, 1.0f) },
    };
    const size_t first = at (0.3) / kBlock, again = at (1.2) / kBlock;
    return {
        { "lines at once on each entry", switches, { first, again } },
        { "one block after each entry", switches, { first + 1, again + 1 } },
        { "100 ms and 450 ms after the entries", switches, { first + at (0.1) / kBlock, again + at (0.45) / kBlock } },
        { "only on the second entry", switches, { again + 3 } },
        { "a line B longer than the stage (800 ms), 200 ms after the entry",
          { { 0, settings (kDigital, 0.3f, 0.5f) }, { at (0.3), [] { auto p = settings (kDual, 1.0f, 0.0f); p.delayMs = 400.0f; return p; }() } },
          { first + at (0.2) / kBlock } },
        { "never (the stage only)", { { 0, settings (kDigital, 0.3f, 0.5f) }, { at (0.3), settings (kDual, 1.0f, 0.0f) } }, {} },
        { "on DUAL from prepare, out and back",
          { { 0, settings (kDual, 0.75f, 0.3f) }, { at (0.5), settings (kDigital, 0.3f, 0.5f) }, { at (0.7), settings (kDual, 0.75f, 0.3f) } },
          { at (0.7) / kBlock + 2 },
          true },
    };
}

struct Rendered
{
    Stereo out;
    size_t allocations = 0;
    bool linesWhileNotOnDual = false; // line B held on a block DUAL did not run
};

Rendered renderOnDemand (const Case& c, const Stereo& in)
{
    auto e = std::make_unique<cv::Engine>();
    auto& dual = e->machine<cv::Dual>();
    dual.supply->setWaker (&countWake, nullptr);
    e->prepare (kRate, kBlock);
    if (c.dualAtPrepare)
        e->provideLinesFor (kDual);

    Rendered r { Stereo (in.size()) };
    size_t next = 0, block = 0, blocksOffDual = 0;
    cv::EngineParams p = c.changes.front().params;
    for (size_t s0 = 0; s0 < in.size(); s0 += kBlock, ++block)
    {
        while (next < c.changes.size() && c.changes[next].at <= s0)
            p = c.changes[next++].params;
        // The serving thread's part, between two audio blocks; it also frees what
        // came back (that must not be on the audio thread either).
        const bool serveNow = std::find (c.serveBefore.begin(), c.serveBefore.end(), block) != c.serveBefore.end();
        if (serveNow || p.machine != kDual)
            dual.supply->serve();
        const int n = (int) std::min<size_t> (kBlock, in.size() - s0);
        {
            testsupport::AllocationCounter::Scope scope;
            e->beginBlock (p);
            e->process (in.l.data() + s0, in.r.data() + s0, r.out.l.data() + s0, r.out.r.data() + s0, n);
            r.allocations += scope.count();
        }
        // Once DUAL no longer runs (after the switch's crossfade, a few tens of
        // milliseconds) its lines are gone.
        blocksOffDual = p.machine == kDual ? 0 : blocksOffDual + 1;
        r.linesWhileNotOnDual |= blocksOffDual > at (0.1) / kBlock && ! dual.onStage();
    }
    return r;
}

TEST (DualLinesOnDemand, SoundExactlyAsLinesMadeInPrepare)
{
    const auto in = input (at (1.6));
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        wakeUps = 0;
        const auto reference = render (c.changes, in, kRate, kBlock);
        const auto r = renderOnDemand (c, in);
        ASSERT_EQ (r.out.size(), reference.size());
        size_t differing = 0;
        for (size_t k = 0; k < in.size(); ++k)
            differing += std::memcmp (&r.out.l[k], &reference.l[k], sizeof (float)) != 0
                         || std::memcmp (&r.out.r[k], &reference.r[k], sizeof (float)) != 0;
        EXPECT_EQ (differing, 0u) << "samples that differ from the render with the lines made in prepare";
        EXPECT_EQ (r.allocations, 0u);
        EXPECT_FALSE (r.linesWhileNotOnDual) << "line B kept 0.1 s after another machine was chosen";
        EXPECT_GT (wakeUps.load() + (c.dualAtPrepare ? 1 : 0), 0) << "the supply never asked for the lines";
        EXPECT_GT (energy (reference.r, at (0.35)), 1.0) << "the render proves little if line B is silent";
    }
}

// Without a waker nobody serves: prepare makes the lines, as before.
TEST (DualLinesOnDemand, WithoutAWakerPrepareMakesTheLines)
{
    cv::Engine e;
    e.prepare (kRate, kBlock);
    EXPECT_FALSE (e.machine<cv::Dual>().onStage());
    EXPECT_EQ ((int) e.machine<cv::Dual>().lineB[0].line.size(), cv::lineLengthFor ((float) kRate));

    cv::Engine onDemand;
    onDemand.machine<cv::Dual>().supply->setWaker (&countWake, nullptr);
    onDemand.prepare (kRate, kBlock);
    EXPECT_TRUE (onDemand.machine<cv::Dual>().onStage());
    EXPECT_TRUE (onDemand.machine<cv::Dual>().lineB[0].line.empty());
    onDemand.provideLinesFor (kDual);
    EXPECT_FALSE (onDemand.machine<cv::Dual>().onStage());
}
} // namespace
