// DUAL: line B's delay ratio, its series and parallel feed, its own tone filter
// and write limiter, measured on rendered impulses and tones.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;

// P1 values that select each ratio (index k at p1 = k / 8).
constexpr float kP1For[9] = { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f };
constexpr double kRatio[9] = { 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0 };

constexpr auto kOnce = Settings::whenChanged; // the settings given once, before the first block

struct EchoCase
{
    const char* name;
    int ratioIndex;
    float serPar; // 0 series, 1 parallel
    float delayMs;
    double rate;

    friend std::ostream& operator<< (std::ostream& os, const EchoCase& c) { return os << c.name; }
};

class DualLineBEcho : public ::testing::TestWithParam<EchoCase>
{
};

// REPEATS 0, full width: the left output is line A alone, one echo at d; the
// right output is line B alone. In series (SER/PAR 0) line B is fed by line A's
// echo, so it holds one echo at d + r d; in parallel (SER/PAR 1) it takes the
// input itself and gives its echo at r d, which at 2x the longest delay is 16 s
// back, held by the line at every rate. Levels are exact (no tone filter on a
// first pass), and each channel's energy is all in its one echo.
TEST_P (DualLineBEcho, LandsAtTheRatio)
{
    const EchoCase& c = GetParam();
    auto p = quiet (cv::indexOf<cv::Dual>, c.delayMs, kP1For[c.ratioIndex], c.serPar);
    const size_t t0 = lead (c.rate);
    const double d = c.rate * (double) c.delayMs / 1000.0;
    const double dB = (c.serPar == 0.0f ? d : 0.0) + kRatio[c.ratioIndex] * d;
    const auto out = render (p, impulse (t0 + (size_t) (std::max (d, dB) + 2000), t0), c.rate, 512, kOnce);

    const double atA = (double) t0 + d, atB = (double) t0 + dB;
    EXPECT_NEAR (echoLevel (out.l, atA), 1.0f, kGateTolerance);
    EXPECT_NEAR (echoLevel (out.r, atB), 1.0f, kGateTolerance);
    // Nothing else anywhere: all the energy is in that one echo per channel.
    EXPECT_NEAR (energy (out.l), energy (out.l, (size_t) atA - 4, (size_t) atA + 5), 1e-9);
    EXPECT_NEAR (energy (out.r), energy (out.r, (size_t) atB - 4, (size_t) atB + 5), 1e-9);
    EXPECT_GT (energy (out.r), 0.3);
}

INSTANTIATE_TEST_SUITE_P (
    Feeds, DualLineBEcho,
    ::testing::Values (EchoCase { "SeriesQuarter400ms", 0, 0.0f, 400.0f, 48000.0 },
                       EchoCase { "SeriesThird300ms", 1, 0.0f, 300.0f, 48000.0 },
                       EchoCase { "SeriesHalf400ms", 2, 0.0f, 400.0f, 48000.0 },
                       EchoCase { "SeriesOneToOne250ms", 5, 0.0f, 250.0f, 48000.0 },
                       EchoCase { "SeriesThreeHalves400ms", 7, 0.0f, 400.0f, 48000.0 },
                       EchoCase { "SeriesTwice700ms", 8, 0.0f, 700.0f, 48000.0 },
                       EchoCase { "ParallelTwice8sAt48k", 8, 1.0f, 8000.0f, 48000.0 },
                       EchoCase { "ParallelTwice8sAt44k1", 8, 1.0f, 8000.0f, 44100.0 },
                       EchoCase { "ParallelTwice8sAt96k", 8, 1.0f, 8000.0f, 96000.0 },
                       EchoCase { "ParallelQuarter8sAt48k", 0, 1.0f, 8000.0f, 48000.0 },
                       EchoCase { "ParallelFourThirds8sAt44k1", 6, 1.0f, 8000.0f, 44100.0 }),
    [] (const auto& row) { return std::string (row.param.name); });

// 1:1, parallel, GRIT 0, SPREAD up to 0.5: both lines of a channel carry the same
// repeats, so DUAL sounds exactly like line A alone (DIGITAL without its SMEAR
// and MOD WAVE). The two tone filters run their two stages in opposite orders,
// which changes only the float rounding: hence 1e-5.
TEST (DualMachine, OneToOneParallelEqualsLineAAlone)
{
    struct Case
    {
        float spread, repeats, depth, filter;
    };
    const Case cases[] = { { 0.5f, 0.6f, 0.2f, 0.5f }, { 0.25f, 0.9f, 0.5f, 0.2f }, { 0.0f, 0.35f, 0.0f, 0.8f }, { 0.5f, 1.0f, 0.3f, 0.5f } };
    const auto in = lcgNoise (48000 * 3, 0.5f, 0, 4800, 12345u, 1.0f); // a burst, the same in both channels
    for (const auto& c : cases)
    {
        auto dual = quiet (cv::indexOf<cv::Dual>, 230.0f);
        dual.spread = c.spread;
        dual.repeats = c.repeats;
        dual.depth = c.depth;
        dual.filter = c.filter;
        dual.p1 = 0.625f; // 1:1
        dual.p2 = 1.0f;   // parallel
        auto lineA = dual;
        lineA.machine = cv::indexOf<cv::Digital>;
        lineA.p1 = lineA.p2 = 0.0f;

        const auto a = render (dual, in, kRate, 512, kOnce);
        const auto b = render (lineA, in, kRate, 512, kOnce);
        SCOPED_TRACE (testing::Message() << "spread " << c.spread << " repeats " << c.repeats);
        EXPECT_LT (maxDifference (a.l, b.l), 1e-5);
        EXPECT_LT (maxDifference (a.r, b.r), 1e-5);
        EXPECT_GT (peakAbs (b.l), 0.1f); // the comparison is over real repeats
    }
}

// Line B's own tone filter: the second pass of an impulse through line B is the
// first-order high-pass then low-pass of the loop, so its first sample is
// fb x c(lpHz) x (1 - c(hpHz)) with c(f) = 1 - exp(-2 pi f / sr). FILTER 0 puts
// the low-pass at 400 Hz, 0.5 at 20 kHz; 1 puts the high-pass at 1500 Hz.
TEST (DualMachine, LineBHasItsOwnToneFilter)
{
    struct Case
    {
        float filter, lpHz, hpHz;
    };
    const Case cases[] = { { 0.0f, 400.0f, 15.0f }, { 0.5f, 20000.0f, 15.0f }, { 1.0f, 20000.0f, 1500.0f } };
    const float fb = 0.8f;
    const double d = 19200.0; // 400 ms
    for (const auto& c : cases)
    {
        auto p = quiet (cv::indexOf<cv::Dual>, 400.0f);
        p.p1 = 0.625f; // 1:1
        p.p2 = 1.0f;
        p.repeats = fb;
        p.filter = c.filter;
        const size_t t0 = lead (kRate);
        const auto out = render (p, impulse (t0 + 3 * 19200 + 100, t0), kRate, 512, kOnce);
        const double expected = (double) fb * coefficientForHz ((double) c.lpHz) * (1.0 - coefficientForHz ((double) c.hpHz));
        SCOPED_TRACE (testing::Message() << "filter " << c.filter);
        // Right output = line B only.
        EXPECT_NEAR (out.r[t0 + (size_t) d], 1.0f, kGateTolerance);
        EXPECT_NEAR (out.r[t0 + (size_t) (2 * d)], expected, 2e-4 * expected + 1e-6);
        // And line B matches line A sample for sample.
        for (size_t k = 0; k < out.size(); k += 7)
            ASSERT_NEAR (out.r[k], out.l[k], 1e-6f) << "sample " << k;
    }
}

// Line B's write limiter: REPEATS 110 % with a steady tone makes line B grow
// until its own limiter holds it near 0.6, series or parallel, at any ratio.
// The right output hears only line B. The follower's 0.5 ms attack lets the
// first half-cycles of a rise through, so the peak is checked over the last
// second only, within 0.55 to 0.66.
TEST (DualMachine, LineBLimiterHoldsItNear06)
{
    struct Case
    {
        int ratioIndex;
        float serPar;
    };
    const Case cases[] = { { 5, 1.0f }, { 2, 1.0f }, { 8, 0.0f }, { 5, 0.0f } };
    const size_t n = 48000 * 6;
    const Stereo in = sine (n, 220.0, 0.3);
    for (const auto& c : cases)
    {
        auto p = quiet (cv::indexOf<cv::Dual>, 200.0f);
        p.p1 = kP1For[c.ratioIndex];
        p.p2 = c.serPar;
        p.repeats = 1.1f;
        const auto out = render (p, in, kRate, 512, kOnce);
        const float peak = peakAbs (out.r, n - 48000);
        EXPECT_GT (peak, 0.55f) << "ratio " << kRatio[c.ratioIndex] << " ser/par " << c.serPar;
        EXPECT_LT (peak, 0.66f) << "ratio " << kRatio[c.ratioIndex] << " ser/par " << c.serPar;
    }
}
} // namespace
