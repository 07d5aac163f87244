// The loop's behaviour measured on the audio: feedback, ON, INFINITE, SPREAD, the
// write limiter, SMEAR, MOD WAVE, glides, non-finite values and block sizes.

#include "engine/EngineRig.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace enginetest;

namespace
{
constexpr float kRate = 48000.0f;
constexpr size_t kSettle = 9600; // 0.2 s: the input gate is open after it

double sumOver (const std::vector<float>& x, size_t from, size_t to)
{
    return std::accumulate (x.begin() + (long) from, x.begin() + (long) to, 0.0);
}

// A 20 ms burst of 1 kHz. The tone filter at FILTER 0.5 (20 kHz low-pass, 15 Hz
// high-pass) passes 1 kHz at 0.999 of its level, so a burst's repeats scale by the
// feedback gain within 0.2 % per pass.
constexpr size_t kBurst = 960;

Stereo burst (size_t length, size_t at, float left, float right)
{
    Stereo s (length);
    for (size_t i = 0; i < kBurst; ++i)
    {
        const float v = std::sin (2.0f * cv::kPi * 1000.0f * (float) i / kRate);
        s.l.at (at + i) = left * v;
        s.r.at (at + i) = right * v;
    }
    return s;
}

cv::Engine prepared (int block = 512)
{
    cv::Engine e;
    e.prepare ((double) kRate, block);
    return e;
}

TEST (Feedback, RepeatsZeroGivesOneUnfilteredEcho)
{
    // Dark FILTER and full GRIT colour only the feedback: the one echo is the impulse.
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    p.filter = 0.0f;
    p.grit = 1.0f;
    const size_t d = 4800;
    const auto out = render (e, p, impulse (kSettle + 4 * d, kSettle, 0.5f, 0.5f), 512);
    EXPECT_NEAR (out.l[kSettle + d], 0.5f, 1e-6f);
    EXPECT_LT (peakAbs (out.l, kSettle + d + 1, kSettle + 4 * d), 1e-9f);
}

struct DecayCase
{
    float repeats;
};

void PrintTo (const DecayCase& c, std::ostream* os) { *os << "REPEATS " << c.repeats; }

class Decay : public ::testing::TestWithParam<DecayCase>
{
};

TEST_P (Decay, EachRepeatIsScaledByTheFeedback)
{
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    p.repeats = GetParam().repeats;
    const size_t d = 4800;
    const auto out = render (e, p, burst (kSettle + 6 * d, kSettle, 0.5f, 0.5f), 512);
    double previous = rms (out.l, kSettle + d, kSettle + d + kBurst);
    EXPECT_NEAR (previous, 0.5 / std::sqrt (2.0), 1e-3); // the first echo: the burst itself
    for (size_t k = 2; k < 6; ++k)
    {
        const double level = rms (out.l, kSettle + k * d, kSettle + k * d + kBurst);
        EXPECT_NEAR (level / previous, GetParam().repeats, 0.004 * (double) GetParam().repeats) << "echo " << k;
        previous = level;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, Decay, ::testing::Values (DecayCase { 0.5f }, DecayCase { 0.8f }, DecayCase { 0.25f }, DecayCase { 1.0f }),
                          [] (const ::testing::TestParamInfo<DecayCase>& row) { return "Repeats" + testsupport::namePart (row.param.repeats); });

TEST (Feedback, RepeatsAboveUnityAreHeldByTheWriteLimiter)
{
    // 110 % feedback on a steady 440 Hz tone: the loop grows until the write limiter
    // holds the line's level near 0.6; nothing runs away.
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 250.0f);
    p.repeats = 1.1f;
    const size_t n = (size_t) (12 * kRate);
    const auto out = render (e, p, sine (n, 440.0, 0.3, (double) kRate), 512);
    // The follower releases over 150 ms between the tone's peaks, so the peaks
    // written sit a little above 0.6.
    EXPECT_NEAR (peakAbs (e.ch[0].line, 0, (size_t) (8 * kRate)), 0.6f, 0.08f); // the last 8 s written
    EXPECT_NEAR (peakAbs (e.ch[1].line, 0, (size_t) (8 * kRate)), 0.6f, 0.08f);
    EXPECT_NEAR (peakAbs (out.l, n - 48000), 0.6f, 0.08f);
    EXPECT_LT (peakAbs (out.l), 0.7f);
}

TEST (Switches, OnOffLetsTheRepeatsRingOutAndShutsTheInput)
{
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    p.repeats = 0.5f;
    const size_t d = 4800;
    render (e, p, burst (kSettle + d / 2, kSettle, 0.5f, 0.5f), 512);
    p.on = false;
    // A second burst after ON is off (past the 10 ms gate) never enters the lines:
    // its echo would sound at 2 d, between the old echoes.
    const auto out = render (e, p, burst (6 * d, d, 0.5f, 0.5f), 512);
    const size_t first = d / 2; // first echo of the old burst, in this render
    double previous = rms (out.l, first, first + kBurst);
    EXPECT_NEAR (previous, 0.5 / std::sqrt (2.0), 1e-3);
    for (size_t k = 1; k < 5; ++k)
    {
        const double level = rms (out.l, first + k * d, first + k * d + kBurst);
        EXPECT_NEAR (level / previous, 0.5, 0.002) << "echo " << k;
        previous = level;
    }
    EXPECT_LT (rms (out.l, 2 * d, 2 * d + kBurst), 1e-3);
}

TEST (Switches, InfiniteHoldsTheLoopUnchangedAndIgnoresInput)
{
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    p.repeats = 0.3f;
    p.filter = 0.1f; // a dark tone and grit that INFINITE must take out of the loop
    p.grit = 0.8f;
    const size_t d = 4800;
    render (e, p, impulse (kSettle + d / 2, kSettle, 0.4f, 0.4f), 512);
    p.infinite = true;
    const auto out = render (e, p, impulse (10 * d, 3 * d, 0.5f, 0.5f), 512);
    for (size_t k = 0; k < 9; ++k)
    {
        EXPECT_NEAR (out.l[d / 2 + k * d], 0.4f, 1e-6f) << "pass " << k;
        EXPECT_NEAR (out.r[d / 2 + k * d], 0.4f, 1e-6f) << "pass " << k;
    }
    EXPECT_NEAR (sumOver (out.l, 0, 10 * d), 10 * 0.4, 1e-4); // nothing else in the loop
}

// INFINITE's edges run the loop in short pieces while the feedback glides; the
// dry gain SWELL leaves for the sub-block must still be the one of each sample.
TEST (Switches, InfiniteEdgesLeaveSwellsDryGainAsItIs)
{
    auto toggled = prepared(), steady = prepared();
    auto p = quiet (cv::indexOf<cv::Swell>, 80.0f);
    p.repeats = 0.6f;
    Stereo in (48000);
    for (size_t at : { 2000u, 14000u, 30000u })
    {
        const Stereo b = burst (in.size(), at, 0.5f, 0.4f);
        for (size_t i = 0; i < in.size(); ++i)
        {
            in.l[i] += b.l[i];
            in.r[i] += b.r[i];
        }
    }
    std::vector<float> wl (512), wr (512);
    int edges = 0;
    float lowest = 1.0f;
    for (size_t s0 = 0; s0 < in.size(); s0 += 512)
    {
        const int n = (int) std::min<size_t> (512, in.size() - s0);
        auto q = p;
        q.infinite = (s0 / 1536) % 2 == 1; // an edge every third block, some mid-glide
        edges += q.infinite != ((s0 >= 512) && ((s0 - 512) / 1536) % 2 == 1) ? 1 : 0;
        toggled.beginBlock (q);
        steady.beginBlock (p);
        toggled.process (in.l.data() + s0, in.r.data() + s0, wl.data(), wr.data(), n);
        steady.process (in.l.data() + s0, in.r.data() + s0, wl.data(), wr.data(), n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (toggled.gainBuf[(size_t) i], steady.gainBuf[(size_t) i]) << "sample " << s0 + (size_t) i;
            lowest = std::min (lowest, steady.gainBuf[(size_t) i]);
        }
    }
    EXPECT_GT (edges, 10);
    EXPECT_LT (lowest, 0.5f); // the swells were at work
}

TEST (Spread, ZeroMakesTheRepeatsMono)
{
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 50.0f);
    p.spread = 0.0f;
    p.repeats = 0.6f;
    p.depth = 0.5f; // the right channel's modulation is a quarter cycle ahead at full width only
    const auto out = render (e, p, impulse (kSettle + 20000, kSettle, 0.8f, 0.1f), 512);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_FLOAT_EQ (out.l[i], out.r[i]) << i;
    EXPECT_GT (peakAbs (out.l), 0.1f);
}

TEST (Spread, OneIsPingPongLeftRightLeft)
{
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    p.spread = 1.0f;
    p.repeats = 0.5f;
    const size_t d = 4800;
    const auto out = render (e, p, burst (kSettle + 5 * d, kSettle, 0.5f, 0.0f), 512);
    const double first = 0.5 / std::sqrt (2.0);
    const double expectedLeft[] = { first, 0.0, 0.25 * first, 0.0 };
    const double expectedRight[] = { 0.0, 0.5 * first, 0.0, 0.125 * first };
    for (size_t k = 0; k < 4; ++k)
    {
        const size_t at = kSettle + (k + 1) * d;
        EXPECT_NEAR (rms (out.l, at, at + kBurst), expectedLeft[k], 0.003 * first) << "echo " << k + 1;
        EXPECT_NEAR (rms (out.r, at, at + kBurst), expectedRight[k], 0.003 * first) << "echo " << k + 1;
    }
}

TEST (Spread, OneTakesRightInputIntoTheLeftLine)
{
    // Full ping-pong: input on the right enters the left line, so it comes back left first.
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    p.spread = 1.0f;
    const auto out = render (e, p, impulse (kSettle + 2 * 4800, kSettle, 0.0f, 0.5f), 512);
    EXPECT_NEAR (out.l[kSettle + 4800], 0.5f, 1e-6f);
    EXPECT_NEAR (out.r[kSettle + 4800], 0.0f, 1e-6f);
}

TEST (Digital, SmearAtOneDiffusesThroughFourAllPasses)
{
    // Four all-passes with coefficient 0.65 turn the echo's first sample into 0.65^4
    // of the impulse; at SMEAR 0 the echo stays a single sample.
    const float smear[] = { 0.0f, 1.0f };
    const float expectedFirst[] = { 1.0f, 0.17850625f };
    for (int k = 0; k < 2; ++k)
    {
        auto e = prepared();
        auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
        p.p1 = smear[k];
        const auto out = render (e, p, impulse (kSettle + 10000, kSettle), 512);
        EXPECT_NEAR (out.l[kSettle + 4800], expectedFirst[k], 1e-6f) << "SMEAR " << smear[k];
        EXPECT_NEAR (out.l[kSettle + 4799], 0.0f, 1e-7f);
    }
}

// The delay of each channel, sample by sample, read off a slow ramp from -0.5 to
// 0.5 over the render (below the write limiter's 0.6).
DelayCurve traceDelays (const cv::EngineParams& p, size_t from, size_t to)
{
    const Ramp r { 0, to, -0.5, 1.0 / (double) to };
    return delaysOf (render (p, ramp (to, r), (double) kRate, 512), r, from, to);
}

TEST (Digital, ModWaveAtOneWandersBothChannelsInOppositeDirections)
{
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    p.depth = 1.0f;       // depthS = 384 samples
    p.p2 = 1.0f;          // MOD WAVE: no sine
    p.speed = 1.0f;       // 8 Hz: a new target every 1/16 s
    p.repeats = 0.0f;
    const double D = 4800.0, depthS = 384.0;
    const auto t = traceDelays (p, 20000, 96000);
    double spreadL = 0.0;
    for (size_t i = 0; i < t.l.size(); ++i)
    {
        const double offL = t.l[i] - D - depthS;
        const double offR = t.r[i] - D - depthS;
        ASSERT_NEAR (offL, -offR, 0.05) << i; // exact mirror images, to the ramp's precision
        ASSERT_LE (std::fabs (offL), depthS + 0.05);
        spreadL = std::max (spreadL, std::fabs (offL));
    }
    EXPECT_GT (spreadL, 50.0); // and they do move
}

TEST (Digital, ModWaveOffIsTheSineWithTheRightChannelAQuarterAhead)
{
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    p.depth = 0.5f;   // depthS = 96 samples
    p.p2 = 0.02f;     // at 0.02 and below the plain sine runs
    p.speed = 0.3f;
    const double D = 4800.0, depthS = 96.0;
    const double lfoHz = (double) (0.05f * std::pow (160.0f, 0.3f));
    const auto t = traceDelays (p, 20000, 96000);
    // The phase as the loop keeps it: a float advanced by lfoHz / sr each sample,
    // before the read of that sample.
    float phase = 0.0f;
    const float increment = (float) lfoHz / 48000.0f;
    for (size_t n = 0; n < 96000; ++n)
    {
        phase += increment;
        phase -= phase >= 1.0f ? 1.0f : 0.0f;
        if (n < 20000 || n % 97 != 0)
            continue;
        const size_t i = n - 20000;
        EXPECT_NEAR (t.l[i], D + depthS * (1.0 + std::sin (2.0 * M_PI * (double) phase)), 0.02) << n;
        EXPECT_NEAR (t.r[i], D + depthS * (1.0 + std::sin (2.0 * M_PI * ((double) phase + 0.25))), 0.02) << n;
    }
}

TEST (Glide, ATimeChangeGlidesAndEndsExactlyOnTheNewDelay)
{
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 500.0f);
    render (e, p, Stereo (4096), 512);
    EXPECT_EQ (e.delaySm, 24000.0f); // the first block took the time at once
    p.delayMs = 8000.0f;
    render (e, p, Stereo (5760), 512); // one 120 ms time constant
    EXPECT_NEAR (e.delaySm, 384000.0f - (384000.0f - 24000.0f) * std::exp (-1.0f), 2.0f);
    render (e, p, Stereo (48000 * 4), 512);
    EXPECT_EQ (e.delaySm, 384000.0f); // no float stall a few samples short
}

TEST (Faults, ANonFiniteValueIsNeverWrittenIntoALine)
{
    // The processor sanitises its input; fed straight to the engine, NaN and
    // infinity still end as silence in the line, and the output stays finite.
    auto e = prepared();
    auto p = quiet (cv::indexOf<cv::Digital>, 20.0f);
    p.repeats = 0.9f;
    Stereo in (kSettle + 5000);
    in.l[kSettle] = std::nanf ("");
    in.r[kSettle] = std::numeric_limits<float>::infinity();
    in.l[kSettle + 10] = 0.5f;
    const auto out = render (e, p, in, 512);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.l[i]) && std::isfinite (out.r[i])) << i;
    for (float v : e.ch[0].line)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_NEAR (out.l[kSettle + 10 + 960], 0.5f, 1e-6f); // the next sound is unharmed
}

class BlockSize : public ::testing::TestWithParam<int>
{
};

TEST_P (BlockSize, OutputDoesNotDependOnTheSubBlockSize)
{
    // Every machine, all colouring on, two seconds of noise: sub-blocks of any size
    // give the same samples (the coefficients are per sub-block but constant).
    for (int machine = 0; machine < cv::kNumMachines; ++machine)
    {
        cv::EngineParams p;
        p.machine = machine;
        p.delayMs = 37.3f;
        p.repeats = 0.9f;
        p.grit = 0.6f;
        p.filter = 0.3f;
        p.depth = 0.7f;
        p.spread = 0.8f;
        const Stereo in = whiteNoise (96000, 0.5f, 0, kToEnd, 99u);
        const auto expected = render (p, in, (double) kRate, 512);
        cv::Engine e;
        e.prepare ((double) kRate, 512);
        const auto out = render (e, p, in, GetParam());
        // FILTER refreshes its swept coefficients on every 8th sample of a sub-block
        // by design, so only sub-blocks of a multiple of 8 give it the same samples.
        if (machine == cv::indexOf<cv::Filter> && GetParam() % 8 != 0)
            continue;
        for (size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_NEAR (out.l[i], expected.l[i], 1e-6f) << "machine " << machine << " sample " << i;
            ASSERT_NEAR (out.r[i], expected.r[i], 1e-6f) << "machine " << machine << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, BlockSize, ::testing::Values (1, 7, 64, 333, 2048));
} // namespace
