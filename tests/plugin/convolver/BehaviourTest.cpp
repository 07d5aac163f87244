// What the audio path relies on: no added latency, a gapless crossfade to a
// response loaded while audio runs, reset, no heap use on the audio thread,
// and loads from many threads at once.
#include "ConvolverTestSupport.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
const int kFadeSamples = static_cast<int> (cv::Convolver::kCrossfadeSeconds * kRate); // 2400

std::vector<float> impulses (int length, std::initializer_list<std::pair<int, float>> taps)
{
    std::vector<float> v (static_cast<size_t> (length), 0.0f);
    for (const auto& [at, value] : taps)
        v[static_cast<size_t> (at)] = value;
    return v;
}

// Runs the convolver over left/right in blocks of `block`.
void run (cv::Convolver& c, std::vector<float>& left, std::vector<float>& right, int block)
{
    convtest::inBlocks (left, right, convtest::blockSizes (block, static_cast<int> (left.size()), 5),
                        [&] (float* l, float* r, int n) { c.process (l, r, n); });
}

// An impulse at any position within the 32-sample ticks comes out at the
// same sample, in any host block size, with the later taps where they belong.
TEST (Convolver, ZeroLatencyAtEveryPhase)
{
    const auto response = impulses (70001, { { 0, 0.5f }, { 100, 0.25f }, { 70000, -0.125f } });
    cv::Convolver c;
    c.load ({ response, response }, kRate);
    c.prepare (kRate);
    for (int block : { 1, 7, 64, 512 })
        for (int at : { 0, 5, 31, 32, 33, 1000, 4095 })
        {
            SCOPED_TRACE ("block " + std::to_string (block) + ", impulse at " + std::to_string (at));
            c.reset();
            auto left = impulses (at + 70100, { { at, 1.0f } });
            auto right = impulses (at + 70100, { { at, -1.0f } });
            run (c, left, right, block);
            for (int k = 0; k < at; ++k)
                ASSERT_EQ (left[static_cast<size_t> (k)], 0.0f) << "sample " << k;
            EXPECT_NEAR (left[static_cast<size_t> (at)], 0.5f, 1e-6f);
            EXPECT_NEAR (right[static_cast<size_t> (at)], -0.5f, 1e-6f);
            EXPECT_NEAR (left[static_cast<size_t> (at + 100)], 0.25f, 1e-6f);
            EXPECT_NEAR (left[static_cast<size_t> (at + 70000)], -0.125f, 1e-6f);
            EXPECT_NEAR (left[static_cast<size_t> (at + 1)], 0.0f, 1e-6f);
        }
}

// Constant input through a unit impulse; another thread loads a response of
// 0.5 while the audio runs. The output passes from 1 to 0.5 in a straight
// line over 50 ms, never below 0.5 and never above 1: no gap, no jump.
TEST (Convolver, LoadDuringProcessingCrossfadesWithoutGap)
{
    cv::Convolver c;
    c.load ({ { 1.0f }, { 1.0f } }, kRate);
    c.prepare (kRate);

    std::atomic<bool> started { false };
    std::thread loader ([&]
    {
        while (! started.load())
            std::this_thread::yield();
        c.load ({ { 0.5f }, { 0.5f } }, kRate);
    });

    std::vector<float> out;
    std::vector<float> l (64), r (64);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    int afterSettled = 0;
    while (afterSettled < 4000 && std::chrono::steady_clock::now() < giveUp)
    {
        std::fill (l.begin(), l.end(), 1.0f);
        std::fill (r.begin(), r.end(), 1.0f);
        c.process (l.data(), r.data(), 64);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ (l[static_cast<size_t> (k)], r[static_cast<size_t> (k)]);
        out.insert (out.end(), l.begin(), l.end());
        started.store (true);
        if (c.isSettled() && out.back() < 0.75f)
            afterSettled += 64;
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    loader.join();
    ASSERT_GE (afterSettled, 4000) << "the new response was taken over";

    const auto first = std::find_if (out.begin(), out.end(), [] (float x) { return x < 1.0f - 1e-6f; });
    ASSERT_NE (first, out.end());
    const auto start = static_cast<int> (first - out.begin());
    // The old response's gain after step i of n is 1 - i / n.
    for (int i = 0; i < kFadeSamples + 1000; ++i)
    {
        const float expected = i < kFadeSamples ? 0.5f + 0.5f * (1.0f - static_cast<float> (i + 1) / static_cast<float> (kFadeSamples)) : 0.5f;
        ASSERT_NEAR (out[static_cast<size_t> (start + i)], expected, 1e-5f) << "sample " << i << " of the crossfade";
    }
    EXPECT_EQ (start % 64, 0) << "a new response is taken over at a block start";
}

// After reset, silence in gives silence out: nothing of the long tail is
// left, also when reset comes in the middle of a crossfade, which it ends on
// the newer response.
TEST (Convolver, ResetClearsTheTail)
{
    auto tail = convtest::noise (100000, 21);
    for (size_t k = 0; k < tail.size(); ++k)
        tail[k] *= std::exp (-static_cast<float> (k) / 30000.0f);
    tail[0] = 0.5f;

    struct Case
    {
        const char* when;
        bool inCrossfade;
    };
    for (const Case& when : { Case { "steady", false }, Case { "during a crossfade", true } })
    {
        SCOPED_TRACE (when.when);
        cv::Convolver c;
        c.load ({ tail, tail }, kRate);
        c.prepare (kRate);
        auto l = convtest::noise (20000, 1), r = convtest::noise (20000, 2);
        run (c, l, r, 256);
        if (when.inCrossfade)
        {
            c.load ({ { 0.25f }, { 0.25f } }, kRate);
            // Until the new response is taken over (its length shows).
            for (int i = 0; i < 5000 && c.heardLength() != 1; ++i)
            {
                std::vector<float> a (64, 0.1f), b (64, 0.1f);
                c.process (a.data(), b.data(), 64);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
            ASSERT_EQ (c.heardLength(), 1);
            ASSERT_FALSE (c.isSettled()) << "still crossfading";
        }
        c.reset();
        std::vector<float> silentL (120000, 0.0f), silentR (120000, 0.0f);
        run (c, silentL, silentR, 512);
        EXPECT_EQ (*std::max_element (silentL.begin(), silentL.end()), 0.0f);
        EXPECT_EQ (*std::min_element (silentL.begin(), silentL.end()), 0.0f);
        EXPECT_EQ (*std::max_element (silentR.begin(), silentR.end()), 0.0f);

        auto impulse = impulses (8, { { 0, 1.0f } }), impulseR = impulse;
        run (c, impulse, impulseR, 8);
        EXPECT_FLOAT_EQ (impulse[0], when.inCrossfade ? 0.25f : 0.5f);
        EXPECT_TRUE (c.isSettled());
    }
}

// Non-finite input spoils the history (the audio path's guard then calls
// reset); after reset the response is heard again as it is. Non-finite taps
// in a response count as silence.
TEST (Convolver, NonFiniteValuesDoNotOutliveReset)
{
    cv::Convolver c;
    c.load ({ { 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f }, { 1.0f, std::numeric_limits<float>::infinity(), 0.5f } }, kRate);
    c.prepare (kRate);
    auto l = impulses (64, { { 0, std::numeric_limits<float>::quiet_NaN() } }), r = l;
    run (c, l, r, 64);
    c.reset();
    auto impulse = impulses (4000, { { 0, 1.0f } }), impulseR = impulse;
    run (c, impulse, impulseR, 64);
    EXPECT_EQ (impulse[0], 1.0f);
    EXPECT_EQ (impulse[1], 0.0f);
    EXPECT_NEAR (impulse[2], 0.5f, 1e-6f);
    EXPECT_NEAR (impulseR[2], 0.5f, 1e-6f);
    for (size_t k = 0; k < impulse.size(); ++k)
        ASSERT_TRUE (std::isfinite (impulse[k]) && std::isfinite (impulseR[k])) << "sample " << k;
}

// Processing, taking over new responses, crossfading, blocks from 1 to 4096
// and reset: none of it touches the heap.
TEST (Convolver, NoAllocationOnTheAudioThread)
{
    cv::Convolver c;
    c.load ({ convtest::noise (264000, 3), convtest::noise (264000, 4) }, kRate);
    c.prepare (kRate);
    std::vector<float> l (4096), r (4096);
    std::size_t allocations = 0;
    const int blocks[] = { 1, 7, 64, 333, 4096 };
    for (int round = 0; round < 3; ++round)
    {
        c.load ({ convtest::noise (50000 + round, 5), convtest::noise (50000 + round, 6) }, kRate);
        for (int i = 0; i < 400; ++i)
        {
            const int n = blocks[i % 5];
            std::copy_n (convtest::noise (n, static_cast<std::uint32_t> (i + 1)).begin(), n, l.begin());
            std::copy_n (l.begin(), n, r.begin());
            {
                testsupport::AllocationCounter::Scope scope;
                c.process (l.data(), r.data(), n);
                if (i == 399)
                    c.reset();
                allocations += scope.count();
            }
            if (i % 20 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
    EXPECT_TRUE (c.isSettled()) << "the responses were taken over while counting";
    EXPECT_EQ (allocations, 0u);
}

// Four threads load responses as fast as they can while the audio thread
// processes and, once, prepares for another rate; the last response loaded
// is the one heard in the end.
TEST (Convolver, LoadsFromManyThreadsWhileProcessing)
{
    cv::Convolver c;
    c.prepare (kRate);
    std::atomic<bool> stop { false };
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t)
        loaders.emplace_back ([&c, &stop, t]
        {
            for (int i = 0; !stop.load() && i < 30; ++i)
            {
                const auto taps = convtest::noise (1000 + 997 * i + t, static_cast<std::uint32_t> (100 * t + i + 1));
                c.load ({ taps, taps }, 44100.0);
            }
        });

    std::vector<float> l (256), r (256);
    for (int b = 0; b < 3000; ++b)
    {
        std::fill (l.begin(), l.end(), 0.1f);
        std::fill (r.begin(), r.end(), 0.1f);
        c.process (l.data(), r.data(), 256);
        for (float x : l)
            ASSERT_TRUE (std::isfinite (x));
        if (b == 1500)
            c.prepare (96000.0);
    }
    stop.store (true);
    for (auto& t : loaders)
        t.join();

    c.load ({ impulses (3, { { 0, 0.75f }, { 2, 0.25f } }), impulses (3, { { 0, 0.5f }, { 2, 0.125f } }) }, 96000.0);
    for (int i = 0; i < 20000 && ! c.isSettled(); ++i)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        c.process (l.data(), r.data(), 256);
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    ASSERT_TRUE (c.isSettled());
    c.reset();
    auto impulse = impulses (16, { { 0, 1.0f } }), impulseR = impulse;
    run (c, impulse, impulseR, 16);
    EXPECT_NEAR (impulse[0], 0.75f, 1e-6f);
    EXPECT_NEAR (impulse[2], 0.25f, 1e-6f);
    EXPECT_NEAR (impulseR[0], 0.5f, 1e-6f);
    EXPECT_NEAR (impulseR[2], 0.125f, 1e-6f);
}
} // namespace
