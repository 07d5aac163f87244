// A big session's comings and goings: 64 instances created, restored, prepared,
// played a little (DUAL among them, asking for its lines), given a response to
// load and destroyed, on several host threads at once, while other instances
// play on an audio thread and switch between DIGITAL and DUAL. Nothing may crash,
// the playing instances' output stays finite, and the sanitizer tree sees every
// access and, at exit, anything left behind. The whole process keeps to the
// pool's few threads however many instances exist.

#include "plugin/ProcessorRig.h"
#include "support/AllocationCounter.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"

#include "shared/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace plugintest;

constexpr int kBlock = 256;
constexpr int kHostThreads = 4;
constexpr int kPerThread = 16; // 64 in all

// Blocks of noise, each block's left channel first, then its right.
void play (CalvetraProcessor& p, int blocks, std::uint32_t seed, bool& finite)
{
    Stereo in ((size_t) (blocks * kBlock));
    Noise noise { seed };
    for (size_t b = 0; b < in.size(); b += kBlock)
        for (auto* c : { &in.l, &in.r })
            for (size_t k = b; k < b + kBlock; ++k)
                (*c)[k] = noise.next (0.3f);
    const auto out = run (p, in, { .sizes = { kBlock } });
    for (size_t k = 0; k < out.size(); ++k)
        finite &= std::isfinite (out.l[k]) && std::isfinite (out.r[k]);
}

int threadsOfThisProcess()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

TEST (ManyInstances, CreatedAndDestroyedOnSeveralThreadsWhileOthersPlay)
{
    // The instances that play throughout, on their own audio thread.
    std::vector<std::unique_ptr<CalvetraProcessor>> playing;
    for (int k = 0; k < 3; ++k)
    {
        playing.push_back (std::make_unique<CalvetraProcessor>());
        setPlain (*playing.back(), "mode", (float) (k == 0 ? cv::indexOf<cv::Dual> : cv::indexOf<cv::Digital>));
        setPlain (*playing.back(), "irmix", k == 2 ? 0.5f : 0.0f);
        setPlain (*playing.back(), "repeats", 0.8f);
        playing.back()->prepareToPlay (kRate, kBlock);
    }
    // A state on DUAL, as a host restores it.
    juce::MemoryBlock dualState;
    playing.front()->getStateInformation (dualState);

    std::atomic<int> hostsDone { 0 };
    std::atomic<bool> stop { false };
    bool playingFinite = true;
    std::thread audio ([&] {
        for (int round = 0; ! stop.load(); ++round)
        {
            for (size_t k = 0; k < playing.size(); ++k)
            {
                // Between blocks, as a host's automation: DIGITAL and DUAL in turn.
                if (k == 1 && round % 8 == 0)
                    setPlain (*playing[k], "mode", (float) ((round / 8) % 2 == 0 ? cv::indexOf<cv::Dual> : cv::indexOf<cv::Digital>));
                play (*playing[k], 1, 99u + (std::uint32_t) round, playingFinite);
            }
            std::this_thread::yield();
        }
    });

    std::vector<std::thread> hosts;
    std::atomic<int> created { 0 };
    bool hostsFinite[kHostThreads] = { true, true, true, true };
    for (int t = 0; t < kHostThreads; ++t)
        hosts.emplace_back ([&, t] {
            std::vector<std::unique_ptr<CalvetraProcessor>> kept;
            for (int i = 0; i < kPerThread; ++i)
            {
                auto p = std::make_unique<CalvetraProcessor>();
                created.fetch_add (1);
                const int kind = (t * kPerThread + i) % 4;
                if (kind == 0)
                    p->setStateInformation (dualState.getData(), (int) dualState.getSize());
                p->irLoader.request ("qv:" + juce::String (i % 8));
                if (kind != 3) // some never prepared
                {
                    p->prepareToPlay (kind == 1 ? 96000.0 : kRate, kBlock);
                    play (*p, 4, (std::uint32_t) (t * 100 + i), hostsFinite[t]);
                    if (kind == 2)
                    {
                        setPlain (*p, "mode", (float) cv::indexOf<cv::Dual>);
                        play (*p, 6, 5u, hostsFinite[t]);
                    }
                }
                // Half go at once, the rest a few instances later.
                if (i % 2 == 0)
                    p.reset();
                else
                    kept.push_back (std::move (p));
                if (kept.size() > 3)
                    kept.erase (kept.begin());
            }
            kept.clear();
            hostsDone.fetch_add (1);
        });

    // The message thread runs the loaders' ticks meanwhile.
    EXPECT_TRUE (testsupport::waitFor ([&] { return hostsDone.load() == kHostThreads; }));
    for (auto& h : hosts)
        h.join();
    stop.store (true);
    audio.join();

    EXPECT_EQ (created.load(), kHostThreads * kPerThread);
    EXPECT_TRUE (playingFinite);
    for (bool f : hostsFinite)
        EXPECT_TRUE (f);
    // The pool's threads are all there is of it, whatever came and went.
    EXPECT_EQ (cv::workers::runningThreads(), 3);
    playing.clear();
    cv::workers::waitUntilIdle();
}

// With no instance staying, every instance may be the first or the last: the
// pool's threads start and stop again and again, from two host threads at once.
TEST (ManyInstances, FirstAndLastComeAndGoOnTwoThreads)
{
    std::atomic<int> done { 0 };
    std::vector<std::thread> hosts;
    for (int t = 0; t < 2; ++t)
        hosts.emplace_back ([&, t] {
            for (int i = 0; i < 20; ++i)
            {
                auto p = std::make_unique<CalvetraProcessor>();
                if ((i + t) % 3 == 0)
                    p->prepareToPlay (kRate, kBlock);
                p.reset();
            }
            done.fetch_add (1);
        });
    EXPECT_TRUE (testsupport::waitFor ([&] { return done.load() == 2; }));
    for (auto& h : hosts)
        h.join();
    EXPECT_EQ (cv::workers::runningThreads(), 0);
}

// However many instances exist, the process has the same threads.
TEST (ManyInstances, ThreadsDoNotGrowWithInstances)
{
    auto first = std::make_unique<CalvetraProcessor>();
    first->prepareToPlay (kRate, kBlock);
    testsupport::pumpFor (150); // the first response's job
    const int withOne = threadsOfThisProcess();

    std::vector<std::unique_ptr<CalvetraProcessor>> more;
    for (int k = 0; k < 31; ++k)
    {
        more.push_back (std::make_unique<CalvetraProcessor>());
        more.back()->prepareToPlay (kRate, kBlock);
    }
    testsupport::pumpFor (150);
    EXPECT_EQ (threadsOfThisProcess(), withOne);
}
} // namespace

namespace
{
// DUAL's lines made on demand while playing in real time sound bit for bit as
// in an offline render, where they are made in prepare and kept, and no block
// allocates, those that ask for the lines included. The test plays
// the host's audio thread and, after a block that asked for the lines, waits for
// them to come before the next (a real-time host's next period is milliseconds
// away; the test's may be microseconds, faster than any line could be made).
struct DualCase
{
    const char* name;
    int startMachine;
    std::vector<std::pair<int, int>> switches; // (block, machine)
    int restoreDualAt;                         // block, or -1
};

Stereo renderDual (const DualCase& c, bool offline, const juce::MemoryBlock& dualState, int& waits, size_t& allocations)
{
    constexpr size_t block = 512, blocks = 240;
    CalvetraProcessor p;
    apply (p, { { "mode", (float) c.startMachine }, { "repeats", 0.7f }, { "grit", 0.3f }, { "depth", 0.5f },
                { "spread", 0.8f }, { "p1", 1.0f }, { "p2", 0.3f }, { "wet100", 1.0f } });
    p.setNonRealtime (offline);
    p.prepareToPlay (kRate, (int) block);
    auto& dual = Internals::engine (p).machine<cv::Dual>();

    // Noise bursts of 6000 samples, one in six; each block's left channel drawn first.
    Stereo in (blocks * block);
    Noise noise;
    for (size_t b = 0; b < in.size(); b += block)
        for (auto* ch : { &in.l, &in.r })
            for (size_t k = b; k < b + block; ++k)
            {
                const float x = noise.next (0.35f);
                (*ch)[k] = (k / 6000) % 6 == 0 ? x : 0.0f;
            }
    std::vector<Change> changes;
    for (size_t b = 0; b < blocks; ++b)
    {
        for (const auto& [at, m] : c.switches)
            if (at == (int) b)
                changes.push_back ({ b * block, { { "mode", (float) m } } });
        if ((int) b == c.restoreDualAt)
            changes.push_back ({ b * block, {}, [&] { p.setStateInformation (dualState.getData(), (int) dualState.getSize()); } });
    }
    HostBlocks blocksOfAHost;
    blocksOfAHost.sizes = { (int) block };
    blocksOfAHost.around = [&] (const std::function<void()>& process) {
        {
            testsupport::AllocationCounter::Scope scope;
            process();
            allocations += scope.count();
        }
        if (! offline && dual.asked && dual.onStage())
        {
            ++waits;
            EXPECT_TRUE (testsupport::waitFor ([&] { return dual.supply->hasArrived(); }));
        }
    };
    return run (p, in, blocksOfAHost, changes);
}

TEST (DualLinesInProcess, OnDemandInRealTimeSoundsAsOffline)
{
    constexpr int dualIndex = cv::indexOf<cv::Dual>, digital = cv::indexOf<cv::Digital>;
    juce::MemoryBlock dualState;
    {
        CalvetraProcessor source;
        setPlain (source, "mode", (float) dualIndex);
        setPlain (source, "p1", 0.75f);
        setPlain (source, "wet100", 1.0f);
        source.getStateInformation (dualState);
    }
    const DualCase cases[] = {
        { "switched to DUAL and back and to it again", digital, { { 30, dualIndex }, { 100, digital }, { 150, dualIndex } }, -1 },
        { "a state on DUAL restored while playing DIGITAL", digital, {}, 40 },
        { "on DUAL from the start, away and back", dualIndex, { { 60, digital }, { 64, dualIndex } }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int waits = 0, none = 0;
        size_t allocations = 0;
        const auto offline = renderDual (c, true, dualState, none, allocations);
        const auto live = renderDual (c, false, dualState, waits, allocations);
        EXPECT_GT (waits, 0) << "the real-time render never waited for lines";
        // The blocks that switch to DUAL run without its lines, asking for them.
        EXPECT_EQ (allocations, 0u);
        size_t differing = 0;
        for (size_t k = 0; k < live.size(); ++k)
            differing += std::memcmp (&live.l[k], &offline.l[k], sizeof (float)) != 0 || std::memcmp (&live.r[k], &offline.r[k], sizeof (float)) != 0;
        EXPECT_EQ (differing, 0u);
        EXPECT_GT (testsupport::energy (offline.r), 1.0);
    }
}
} // namespace
