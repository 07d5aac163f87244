// DUAL: line B's delay ratio, its series and parallel feed, its own tone filter
// and write limiter, measured on rendered impulses and tones.

#include "MachineRender.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tmtest;

namespace
{
constexpr double kRate = 48000.0;

// P1 values that select each ratio (index k at p1 = k / 8).
constexpr float kP1For[9] = { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f };
constexpr double kRatio[9] = { 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0 };

struct SeriesCase
{
    int ratioIndex;
    float delayMs;
};

// Series (SER/PAR 0), REPEATS 0, full width: the left output is line A alone, one
// echo at d; the right output is line B alone, fed by line A's echo, so it holds
// one echo at d + r d. Levels are exact (no tone filter on a first pass).
TEST (DualMachine, SeriesGivesTheEchoOfTheEcho)
{
    const SeriesCase cases[] = { { 0, 400.0f }, { 1, 300.0f }, { 2, 400.0f }, { 5, 250.0f }, { 7, 400.0f }, { 8, 700.0f } };
    for (const auto& c : cases)
    {
        auto p = quiet (cv::indexOf<cv::Dual>, c.delayMs);
        p.p1 = kP1For[c.ratioIndex];
        p.p2 = 0.0f;
        const double t0 = (double) lead (kRate);
        const double d = kRate * (double) c.delayMs / 1000.0;
        const double dB = d + kRatio[c.ratioIndex] * d;
        const auto out = render (p, impulse ((size_t) (dB + 2000)));

        SCOPED_TRACE (testing::Message() << "ratio " << kRatio[c.ratioIndex] << " delay " << c.delayMs);
        EXPECT_NEAR (echoLevel (out.l, t0 + d), 1.0f, kGateTolerance);
        EXPECT_NEAR (echoLevel (out.r, t0 + dB), 1.0f, kGateTolerance);
        // Nothing else anywhere: all the energy is in that one echo per channel.
        EXPECT_NEAR (energy (out.l, 0, out.size()), energy (out.l, (size_t) (t0 + d) - 4, (size_t) (t0 + d) + 5), 1e-9);
        EXPECT_NEAR (energy (out.r, 0, out.size()), energy (out.r, (size_t) (t0 + dB) - 4, (size_t) (t0 + dB) + 5), 1e-9);
        EXPECT_GT (energy (out.r, 0, out.size()), 0.3);
    }
}

// Parallel (SER/PAR 1) at the longest delay: line B takes the input itself and
// gives its echo r x 8 s later; at 2x that is 16 s back, which the line holds at
// every rate.
TEST (DualMachine, ParallelReadsLineBAtTheRatio)
{
    struct Case
    {
        int ratioIndex;
        double rate;
    };
    const Case cases[] = { { 8, 48000.0 }, { 8, 44100.0 }, { 8, 96000.0 }, { 0, 48000.0 }, { 6, 44100.0 } };
    for (const auto& c : cases)
    {
        auto p = quiet (cv::indexOf<cv::Dual>, 8000.0f);
        p.p1 = kP1For[c.ratioIndex];
        p.p2 = 1.0f;
        const double t0 = (double) lead (c.rate);
        const double d = c.rate * 8.0;
        const double dB = kRatio[c.ratioIndex] * d;
        const auto out = render (p, impulse ((size_t) (std::max (d, dB) + 1000), c.rate), c.rate);

        SCOPED_TRACE (testing::Message() << "ratio " << kRatio[c.ratioIndex] << " rate " << c.rate);
        EXPECT_NEAR (echoLevel (out.l, t0 + d), 1.0f, kGateTolerance);
        EXPECT_NEAR (echoLevel (out.r, t0 + dB), 1.0f, kGateTolerance);
        EXPECT_NEAR (energy (out.r, 0, out.size()), energy (out.r, (size_t) (t0 + dB) - 4, (size_t) (t0 + dB) + 5), 1e-9);
    }
}

// A deterministic noise burst followed by silence, the same in both channels.
Stereo burst (size_t n, size_t length)
{
    Stereo s (n);
    std::uint32_t x = 12345u;
    for (size_t k = 0; k < length; ++k)
    {
        x = x * 1664525u + 1013904223u;
        s.l[k] = s.r[k] = 0.5f * ((float) (x >> 8) / 8388608.0f - 1.0f);
    }
    return s;
}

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
    const auto in = burst (48000 * 3, 4800);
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

        const auto a = render (dual, in);
        const auto b = render (lineA, in);
        float worst = 0.0f, peak = 0.0f;
        for (size_t k = 0; k < in.size(); ++k)
        {
            worst = std::max ({ worst, std::fabs (a.l[k] - b.l[k]), std::fabs (a.r[k] - b.r[k]) });
            peak = std::max (peak, std::fabs (b.l[k]));
        }
        EXPECT_LT (worst, 1e-5f) << "spread " << c.spread << " repeats " << c.repeats;
        EXPECT_GT (peak, 0.1f); // the comparison is over real repeats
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
        const auto out = render (p, impulse (3 * 19200 + 100));
        const size_t t0 = lead (kRate);
        const auto coef = [] (float hz) { return 1.0 - std::exp (-2.0 * M_PI * (double) hz / kRate); };
        const double expected = (double) fb * coef (c.lpHz) * (1.0 - coef (c.hpHz));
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
    Stereo in (n);
    for (size_t k = 0; k < n; ++k)
        in.l[k] = in.r[k] = 0.3f * (float) std::sin (2.0 * M_PI * 220.0 * (double) k / kRate);
    for (const auto& c : cases)
    {
        auto p = quiet (cv::indexOf<cv::Dual>, 200.0f);
        p.p1 = kP1For[c.ratioIndex];
        p.p2 = c.serPar;
        p.repeats = 1.1f;
        const auto out = render (p, in);
        float peak = 0.0f;
        for (size_t k = n - 48000; k < n; ++k)
            peak = std::max (peak, std::fabs (out.r[k]));
        EXPECT_GT (peak, 0.55f) << "ratio " << kRatio[c.ratioIndex] << " ser/par " << c.serPar;
        EXPECT_LT (peak, 0.66f) << "ratio " << kRatio[c.ratioIndex] << " ser/par " << c.serPar;
    }
}
} // namespace
