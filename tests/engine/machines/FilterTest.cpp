// FILTER through the engine: the fixed response at DEPTH 0, the sweep range, the
// every-8-samples coefficient update, and the lines left unfiltered.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace enginetest;

namespace
{
struct ResponseCase
{
    float reso, type;    // P1, P2
    double probeHz;
    double gain;         // wet amplitude / input amplitude

    friend std::ostream& operator<< (std::ostream& os, const ResponseCase& c)
    {
        return os << "RESO " << c.reso << " TYPE " << c.type << " at " << c.probeHz << " Hz";
    }
};

class FilterResponse : public ::testing::TestWithParam<ResponseCase>
{
};

// DEPTH 0: a fixed 2 kHz state-variable filter, damping 1 / q with q = 11 RESO^2 + 0.7,
// the output divided by 0.7 sqrt(q) + 0.3. The expected gains are the second-order
// low-, band- and high-pass responses at the prewarped frequency
// W = tan(pi f / sr) / tan(pi 2000 / sr), |H| = |mix of (1, jW, -W^2)| / |1 - W^2 + j W / q|,
// divided by the norm: at 2 kHz every type gives q / norm (0.790, 2.156, 4.342).
TEST_P (FilterResponse, FixedTwoKilohertzFilterScaledByTheNorm)
{
    const auto& c = GetParam();
    const double amp = 0.05;
    const auto out = render (quiet (cv::indexOf<cv::Filter>, 100.0f, c.reso, c.type), sine (samples (0.6), c.probeHz, amp));
    // 0.3 .. 0.6 s: well after the echo's start at 0.1 s and the filter's ring-in.
    const size_t from = samples (0.3), to = samples (0.6);
    EXPECT_NEAR (toneAmplitude (out.l, c.probeHz, from, to, Window::none) / amp, c.gain, 0.005 * c.gain + 1e-4) << c.probeHz << " Hz";
    EXPECT_NEAR (toneAmplitude (out.r, c.probeHz, from, to, Window::none) / amp, c.gain, 0.005 * c.gain + 1e-4) << c.probeHz << " Hz";
}

INSTANTIATE_TEST_SUITE_P (FilterTypes, FilterResponse,
                          ::testing::Values (
                              // Low-pass (TYPE 0), q 0.7.
                              ResponseCase { 0.0f, 0.0f, 250.0, 1.1286 }, ResponseCase { 0.0f, 0.0f, 2000.0, 0.7904 },
                              ResponseCase { 0.0f, 0.0f, 8000.0, 0.0586 },
                              // Low-pass with more resonance: q 3.45 and 11.7.
                              ResponseCase { 0.5f, 0.0f, 2000.0, 2.1560 }, ResponseCase { 1.0f, 0.0f, 2000.0, 4.3424 },
                              ResponseCase { 1.0f, 0.0f, 500.0, 0.3955 },
                              // Band-pass (TYPE 0.5) and high-pass (TYPE 1), q 3.45.
                              ResponseCase { 0.5f, 0.5f, 500.0, 0.1651 }, ResponseCase { 0.5f, 0.5f, 2000.0, 2.1560 },
                              ResponseCase { 0.5f, 0.5f, 8000.0, 0.1500 }, ResponseCase { 0.5f, 1.0f, 500.0, 0.0411 },
                              ResponseCase { 0.5f, 1.0f, 2000.0, 2.1560 }, ResponseCase { 0.5f, 1.0f, 8000.0, 0.6576 },
                              // TYPE 0.25: half low-pass, half band-pass.
                              ResponseCase { 0.0f, 0.25f, 2000.0, 0.5589 }, ResponseCase { 0.0f, 0.25f, 8000.0, 0.1317 }));

struct SweepCase
{
    int channel;         // 0 left, 1 right (a quarter cycle ahead at full width)
    double atSeconds;    // window centre
    double cutoffHz;     // where the sweep is then
    double gain1k, gain4k; // low-pass (q 0.7) response at that cutoff, over the norm

    friend std::ostream& operator<< (std::ostream& os, const SweepCase& c)
    {
        return os << (c.channel == 0 ? "left" : "right") << " at " << c.atSeconds << " s";
    }
};

class FilterSweep : public ::testing::TestWithParam<SweepCase>
{
};

// DEPTH 1 sweeps 250 Hz .. 16 kHz: fc = 250 x 2^(6 u), u = 0.5 + 0.5 sin(2 pi phase).
// SPEED 0.27315 gives 0.2 Hz, so the left channel's cutoff peaks (16 kHz) at 1.25 s,
// crosses 2 kHz at 2.5 s and bottoms out (250 Hz) at 3.75 s. Two probe tones, 1 and
// 4 kHz, measured over 20 ms windows (the cutoff moves by under 3 % there).
TEST_P (FilterSweep, CutoffFollowsTheSweepOverSixOctaves)
{
    const auto& c = GetParam();
    const size_t n = samples (4.0);
    auto in = sine (n, 1000.0, 0.1);
    const auto high = sine (n, 4000.0, 0.1);
    for (size_t i = 0; i < n; ++i)
    {
        in.l[i] += high.l[i];
        in.r[i] += high.r[i];
    }
    auto p = quiet (cv::indexOf<cv::Filter>, 50.0f);
    p.depth = 1.0f;
    p.speed = 0.27315f;
    const auto out = render (p, in);
    const auto& ch = c.channel == 0 ? out.l : out.r;
    // The offset depthS (8 ms) and the 50 ms delay only move the echo, not the sweep.
    const size_t from = samples (c.atSeconds - 0.01), to = from + samples (0.02);
    EXPECT_NEAR (toneAmplitude (ch, 1000.0, from, to, Window::none) / 0.1, c.gain1k, 0.04 * c.gain1k) << "fc " << c.cutoffHz;
    EXPECT_NEAR (toneAmplitude (ch, 4000.0, from, to, Window::none) / 0.1, c.gain4k, 0.08 * c.gain4k + 2e-4) << "fc " << c.cutoffHz;
}

INSTANTIATE_TEST_SUITE_P (FilterPositions, FilterSweep,
                          ::testing::Values (SweepCase { 0, 1.25, 16000.0, 1.1291, 1.1282 },
                                             SweepCase { 0, 2.5, 2000.0, 1.0908, 0.2637 },
                                             SweepCase { 0, 3.75, 250.0, 0.0702, 0.0042 },
                                             SweepCase { 1, 1.25, 2000.0, 1.0908, 0.2637 },
                                             SweepCase { 1, 2.5, 250.0, 0.0702, 0.0042 }));

struct BlockCase
{
    int block;
    double tolerance;    // largest difference from the 512-sample render, relative to its peak

    friend std::ostream& operator<< (std::ostream& os, const BlockCase& c)
    {
        return os << "block " << c.block;
    }
};

class FilterBlocks : public ::testing::TestWithParam<BlockCase>
{
};

// The coefficients follow the sweep at every 8th sample of the sub-block. Sub-blocks
// that are multiples of 8 update on the same samples as 512, so the output is the
// same; other sizes update on other samples and differ, though by little: at the
// fastest sweep (8 Hz over six octaves) 8 samples move the cutoff by up to 0.025
// octave, which near this resonance (q 4.66) moves the output by a few percent of
// its peak (4.6 % at block 1, the worst case).
TEST_P (FilterBlocks, CoefficientUpdateFollowsTheSubBlock)
{
    const auto& c = GetParam();
    // The same noise in both channels.
    Stereo in (samples (1.0));
    std::uint32_t seed = 12345;
    for (size_t i = 0; i < in.size(); ++i)
        in.l[i] = in.r[i] = 0.3f * cv::noise (seed);
    auto p = quiet (cv::indexOf<cv::Filter>, 120.0f, 0.6f, 0.3f);
    p.depth = 1.0f;
    p.speed = 1.0f;
    p.repeats = 0.5f;
    const auto reference = render (p, in, 48000.0, 512);
    const auto out = render (p, in, 48000.0, c.block);
    const double worst = std::max (maxDifference (out.l, reference.l), maxDifference (out.r, reference.r));
    const double peak = (double) std::max (peakAbs (reference.l), peakAbs (reference.r));
    EXPECT_LE (worst, c.tolerance * peak) << "block " << c.block << ", peak " << peak;
    if (c.block % 8 != 0)
    {
        EXPECT_GT (worst, 1e-6) << "block " << c.block << " updates on other samples";
    }
}

INSTANTIATE_TEST_SUITE_P (FilterSizes, FilterBlocks,
                          ::testing::Values (BlockCase { 64, 1e-6 }, BlockCase { 8, 1e-6 }, BlockCase { 24, 1e-6 },
                                             BlockCase { 1, 0.08 }, BlockCase { 7, 0.08 }, BlockCase { 100, 0.08 }));

// The filter acts on the way out only: a 3 kHz burst through the 2 kHz low-pass
// (q 0.7) comes out at 0.450 of its level, and from one repeat to the next it falls
// only by REPEATS (0.7, times 0.994 from the loop's 20 kHz tone low-pass): the lines
// carry it unfiltered. Filtered in the loop, each repeat would lose another 0.45.
TEST (Filter, LinesStayUnfiltered)
{
    // The burst starts at 0.1 s, once the input gate (10 ms) has opened.
    auto p = quiet (cv::indexOf<cv::Filter>, 250.0f);
    p.repeats = 0.7f;
    const auto out = render (p, sine (samples (1.3), 3000.0, 0.4, 48000.0, samples (0.1), samples (0.2)));
    // Repeat k spans 0.1 + 0.25 k s .. + 0.1 s; measured over its middle 60 ms.
    std::vector<double> level;
    for (int k = 1; k <= 4; ++k)
    {
        const size_t from = samples (0.12 + 0.25 * k);
        level.push_back (toneAmplitude (out.l, 3000.0, from, from + samples (0.06), Window::none));
    }
    EXPECT_NEAR (level[0] / 0.4, 0.4497, 0.005);
    for (size_t k = 1; k < level.size(); ++k)
        EXPECT_NEAR (level[k] / level[k - 1], 0.7 * 0.9936, 0.005) << "repeat " << k + 1;
}
} // namespace
