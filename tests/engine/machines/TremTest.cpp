// TREM through the engine: depth, shape, stereo offset and rate of the tremolo,
// measured on the echo of a steady level; the lines themselves stay unmodulated.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace enginetest;

namespace
{
// Tremolo gain per channel over [from, to) s: the echo of a DC input of 0.5 with
// no feedback, divided by 0.5.
Stereo tremGain (float depth, float shape, float stereo, float speed, double to)
{
    Stereo in (samples (to));
    fill (in, 0, in.size(), 0.5f);
    auto p = quiet (cv::indexOf<cv::Trem>, 100.0f, shape, stereo);
    p.depth = depth;
    p.speed = speed;
    auto g = render (p, in);
    for (auto* v : { &g.l, &g.r })
        for (auto& x : *v)
            x /= 0.5f;
    return g;
}

// Samples where u = 1 - (1 - gain) / depth, the wave from 0 to 1, rises through 0.5.
std::vector<int> upCrossings (const std::vector<float>& gain, float depth, int from, int to)
{
    std::vector<int> at;
    auto u = [&] (int i) { return 1.0f - (1.0f - gain[(size_t) i]) / depth; };
    for (int i = from + 1; i < to; ++i)
        if (u (i - 1) < 0.5f && u (i) >= 0.5f)
            at.push_back (i);
    return at;
}

struct TremCase
{
    float depth, shape, stereo, speed;
    float minGain, maxGain;
    double share;        // part of each cycle with the wave above 0.9
    double rightLead;    // turns by which the right channel runs ahead
    double rateHz;       // 0.05 x 160^SPEED

    friend std::ostream& operator<< (std::ostream& os, const TremCase& c)
    {
        return os << "DEPTH " << c.depth << " SHAPE " << c.shape << " STEREO " << c.stereo << " SPEED " << c.speed;
    }
};

class TremShape : public ::testing::TestWithParam<TremCase>
{
};

// The wave is u = 0.5 tanh(k sin) / tanh(k) + 0.5 with k = 12 SHAPE + 1, and the gain
// 1 - DEPTH (1 - u). The share of the cycle above u = 0.9 is (pi - 2 asin(x)) / 2 pi
// with x = atanh(0.8 tanh k) / k: 0.2497 for the rounded sine (SHAPE 0), 0.4498 at
// SHAPE 0.5 and 0.4731 for the near square (SHAPE 1), against 0.2048 for a pure sine.
TEST_P (TremShape, SwingsByDepthWithItsShapeRateAndStereoOffset)
{
    const auto& c = GetParam();
    const auto g = tremGain (c.depth, c.shape, c.stereo, c.speed, 2.4);
    // From 0.3 s: the echo is there and the input gate has opened.
    const int from = (int) samples (0.3), to = (int) samples (2.4);

    float lo = 2.0f, hi = -1.0f;
    for (int i = from; i < to; ++i)
        for (float x : { g.l[(size_t) i], g.r[(size_t) i] })
        {
            lo = std::min (lo, x);
            hi = std::max (hi, x);
        }
    // Sampling reaches the wave's ends to within a few 1e-4 at these rates.
    EXPECT_NEAR (lo, c.minGain, 1e-3f);
    EXPECT_NEAR (hi, c.maxGain, 1e-3f);
    if (c.depth == 0.0f)
        return;

    const auto upL = upCrossings (g.l, c.depth, from, to);
    const auto upR = upCrossings (g.r, c.depth, from, to);
    ASSERT_GE (upL.size(), 3u);
    ASSERT_GE (upR.size(), 3u);
    const double period = (double) (upL.back() - upL.front()) / (double) (upL.size() - 1);
    EXPECT_NEAR (48000.0 / period, c.rateHz, 0.002 * c.rateHz) << "rate";

    int above = 0;
    for (int i = upL.front(); i < upL.back(); ++i)
        above += 1.0f - (1.0f - g.l[(size_t) i]) / c.depth > 0.9f ? 1 : 0;
    EXPECT_NEAR (above / (double) (upL.back() - upL.front()), c.share, 0.003) << "share above 0.9";

    // The right channel's first crossing after the left's one, as a part of the period.
    int r = 0;
    while (upR[(size_t) r] < upL.front())
        ++r;
    double lead = 1.0 - (upR[(size_t) r] - upL.front()) / period;
    lead -= std::floor (lead + 0.01); // 1 turn counts as 0
    EXPECT_NEAR (lead, c.rightLead, 0.005) << "right lead";
}

// SPEED 1 is 8 Hz, 0.75 is 2.249 Hz.
INSTANTIATE_TEST_SUITE_P (TremSettings, TremShape,
                          ::testing::Values (TremCase { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.2497, 0.0, 8.0 },
                                             TremCase { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.4731, 0.5, 8.0 },
                                             TremCase { 0.5f, 0.5f, 0.5f, 0.75f, 0.5f, 1.0f, 0.4498, 0.25, 2.2494 },
                                             TremCase { 0.25f, 0.0f, 1.0f, 1.0f, 0.75f, 1.0f, 0.2497, 0.5, 8.0 },
                                             // DEPTH 0: level unchanged (the float input gate settles 1.4e-5 short of 1).
                                             TremCase { 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0, 0.0, 0.0 }));

// The tremolo acts on the way out only: with feedback, every repeat is the plain
// repeat (DIGITAL at the same total delay, no modulation) times the tremolo gain
// of that moment, not the gain of each earlier pass multiplied in.
TEST (Trem, RepeatsInTheLinesStayUnmodulated)
{
    const float depth = 1.0f, shape = 0.5f, stereo = 0.5f, speed = 0.8f;
    const auto g = tremGain (depth, shape, stereo, speed, 1.6);

    const Stereo in = sine (samples (1.6), 523.0, 0.4, 48000.0, 0, samples (0.15));
    auto p = quiet (cv::indexOf<cv::Trem>, 242.0f, shape, stereo);
    p.repeats = 0.8f;
    p.depth = depth;
    p.speed = speed;
    const auto trem = render (p, in);
    // TREM keeps the constant offset depthS = sr x DEPTH^2 x 8 ms = 384 samples.
    auto d = quiet (cv::indexOf<cv::Digital>, 250.0f);
    d.repeats = 0.8f;
    const auto plain = render (d, in);

    // The gain render's delay is 100 ms + 8 ms; the gain is a function of time alone.
    double worst = 0.0;
    for (size_t i = samples (0.3); i < samples (1.6); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& t = ch == 0 ? trem.l : trem.r;
            const auto& pl = ch == 0 ? plain.l : plain.r;
            const auto& gg = ch == 0 ? g.l : g.r;
            worst = std::max (worst, std::fabs ((double) t[i] - (double) gg[i] * (double) pl[i]));
        }
    EXPECT_LT (worst, 2e-5); // the DC gain render carries the gate's 1.4e-5
    EXPECT_GT (rms (plain.l, samples (1.2), samples (1.4)), 0.02); // third and fourth repeats present
}

// Index of the first sample louder than threshold from `from` on; -1 if none.
int firstAbove (const std::vector<float>& v, float threshold, int from = 0)
{
    for (size_t i = (size_t) from; i < v.size(); ++i)
        if (std::fabs (v[i]) > threshold)
            return (int) i;
    return -1;
}

struct OffsetCase
{
    int machine;
    float depth;
    int offsetSamples;   // sr x DEPTH^2 x 8 ms

    friend std::ostream& operator<< (std::ostream& os, const OffsetCase& c)
    {
        return os << (c.machine == cv::indexOf<cv::Trem> ? "TREM" : "FILTER") << " DEPTH " << c.depth;
    }
};

class ConstantOffset : public ::testing::TestWithParam<OffsetCase>
{
};

// TREM and FILTER take no delay modulation, but the delay still carries the
// constant depthS: an impulse at 0.2 s comes back 100 ms plus that offset later.
TEST_P (ConstantOffset, DelayShiftedByDepthSquared)
{
    const auto& c = GetParam();
    auto p = quiet (c.machine, 100.0f, 0.5f, 0.0f); // TREM: no stereo offset; FILTER: low-pass, which answers at once
    p.depth = c.depth;
    const auto out = render (p, impulse (samples (0.5), samples (0.2)));
    const int expected = (int) samples (0.3) + c.offsetSamples;
    EXPECT_EQ (firstAbove (out.l, 1e-6f), expected);
    EXPECT_EQ (firstAbove (out.r, 1e-6f), expected);
}

INSTANTIATE_TEST_SUITE_P (TremFilter, ConstantOffset,
                          ::testing::Values (OffsetCase { cv::indexOf<cv::Trem>, 0.0f, 0 }, OffsetCase { cv::indexOf<cv::Trem>, 0.5f, 96 },
                                             OffsetCase { cv::indexOf<cv::Trem>, 0.25f, 24 }, OffsetCase { cv::indexOf<cv::Filter>, 0.0f, 0 },
                                             OffsetCase { cv::indexOf<cv::Filter>, 0.5f, 96 }, OffsetCase { cv::indexOf<cv::Filter>, 1.0f, 384 }));
} // namespace
