// LO-FI: quantiser steps, hold rate at several host rates, the band and the noise,
// measured on the repeats. With INFINITE on the band is out of the loop, so the
// output is the held value itself (plus the noise, which GRIT 0 silences).

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;

cv::EngineParams lofi (float bits, float rate, float grit, float delayMs = 1000.0f)
{
    cv::EngineParams p = quiet (cv::indexOf<cv::LoFi>, delayMs);
    p.p1 = bits;
    p.p2 = rate;
    p.grit = grit;
    return p;
}

// A ramp of -0.45 .. 0.45 from 0.2 s to 0.7 s, a 1 s delay, INFINITE from 0.9 s:
// the ramp comes back at 1.2 s as held values, and again at 2.2 s.
Stereo frozenRamp (float bits, float grit)
{
    const size_t from = samples (0.2, kRate), to = samples (0.7, kRate);
    const Stereo in = ramp (samples (2.8, kRate), { from, to - from, -0.45, 0.9 / (double) (to - from) });
    return render (freezeAt (lofi (bits, 0.0f, grit), samples (0.9, kRate)), in, kRate);
}
} // namespace

// BITS sets 2^(16 - 12.5 BITS) levels per unit: every held value is a multiple of
// 1 / levels and the ramp visits each level between its ends. Values are exact to
// float rounding (levels x 0.45 x 2^-24 at most, below 3e-5 of a step).
TEST (LoFi, QuantiserStepsFollowBits)
{
    struct Row
    {
        float bits;
        double levels;
    };
    const Row rows[] = {
        { 1.0f, 11.313708 },  // 2^3.5: steps of 1 / 11.3
        { 0.8f, 64.0 },       // 2^6
        { 0.5f, 861.077929 }, // 2^9.75
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.bits);
        const Stereo out = frozenRamp (row.bits, 0.0f);
        std::set<long> visited;
        const size_t from = samples (1.21, kRate), to = samples (1.69, kRate);
        for (size_t k = from; k < to; ++k)
        {
            const double q = (double) out.l[k] * row.levels;
            ASSERT_NEAR (q, std::round (q), 3e-5) << k;
            ASSERT_EQ (out.l[k], out.r[k]);
            visited.insert (std::lround (q));
        }
        // Every level from one end of the window to the other, none skipped; the
        // window reads the ramp from 0.21 s to 0.69 s, -0.432 .. 0.432.
        const long lo = *visited.begin(), hi = *visited.rbegin();
        EXPECT_EQ ((long) visited.size(), hi - lo + 1);
        EXPECT_NEAR ((double) lo, -0.432 * row.levels, 1.5);
        EXPECT_NEAR ((double) hi, 0.432 * row.levels, 1.5);
    }
}

// With INFINITE the loop still quantises and adds GRIT's noise on every pass: the
// output sits on the same levels pass after pass with noise of 0.002 x GRIT
// (uniform, RMS amp / sqrt 3). The noise stays far inside half a step at BITS 1,
// so it never moves a level. RMS within 4 %: 23 000 samples of uniform noise
// give a 0.4 % spread.
TEST (LoFi, InfiniteQuantisesAndAddsNoiseEveryPass)
{
    const double levels = 11.313708;
    struct Row
    {
        float grit;
        double noiseRms;
    };
    for (const Row& row : { Row { 1.0f, 0.002 / std::sqrt (3.0) }, Row { 0.5f, 0.001 / std::sqrt (3.0) } })
    {
        SCOPED_TRACE (row.grit);
        const Stereo out = frozenRamp (1.0f, row.grit);
        const size_t pass = samples (1.0, kRate);
        const size_t from = samples (1.21, kRate), to = samples (1.69, kRate);
        for (int p = 0; p < 2; ++p)
        {
            double sum = 0.0;
            for (size_t k = from; k < to; ++k)
            {
                const float x = out.l[k + (size_t) p * pass];
                const double level = std::round ((double) x * levels);
                const double dev = (double) x - level / levels;
                sum += dev * dev;
                // The same level as on the first frozen pass.
                ASSERT_EQ (level, std::round ((double) out.l[k] * levels)) << k;
            }
            EXPECT_NEAR (std::sqrt (sum / (double) (to - from)), row.noiseRms, 0.04 * row.noiseRms) << "pass " << p;
        }
    }
}

// The hold rate 1500 + 30000 (1 - RATE)^2 Hz is independent of the host rate:
// frozen noise at BITS 0 (65 536 levels, so neighbours almost never coincide)
// changes value exactly as often as a new sample is held. Above the host rate
// every sample is held. Counted over 0.5 s; +-2 for the phase at the window's
// ends and the odd pair of equal neighbours.
TEST (LoFi, HoldsPerSecondAtAnyHostRate)
{
    struct Row
    {
        double rate;
        float p2;
        double holdsPerSecond;
    };
    const Row rows[] = {
        { 48000.0, 1.0f, 1500.0 },   { 44100.0, 1.0f, 1500.0 },  { 96000.0, 1.0f, 1500.0 },
        { 48000.0, 0.0f, 31500.0 },  { 44100.0, 0.0f, 31500.0 }, { 96000.0, 0.5f, 9000.0 },
        { 22050.0, 0.0f, 22050.0 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, RATE " << row.p2);
        const size_t n = samples (1.8, row.rate);
        const Stereo in = whiteNoise (n, 0.4f, samples (0.2, row.rate), samples (1.0, row.rate));
        const Stereo out = render (freezeAt (lofi (0.0f, row.p2, 0.0f), samples (1.05, row.rate)), in, row.rate);
        int changes = 0;
        const size_t from = samples (1.25, row.rate), to = samples (1.75, row.rate);
        for (size_t k = from; k < to; ++k)
            changes += out.l[k] != out.l[k - 1] ? 1 : 0;
        EXPECT_NEAR ((double) changes, 0.5 * row.holdsPerSecond, 2.0);
    }
}

// The band: a first-order high-pass at 250 + 300 GRIT Hz and a first-order
// low-pass at 5000 - 2000 GRIT Hz, on held values. The hold at 31.5 kHz repeats
// the previous sample on 11 samples of 32, a droop of |(21 + 11 e^-jw) / 32|,
// included. Measured on a 0.3 sine through one pass; within 0.5 % (Hann window
// over 0.5 s, BITS 0).
TEST (LoFi, BandFollowsGrit)
{
    struct Row
    {
        float grit;
        double hz;
    };
    const Row rows[] = { { 0.0f, 250.0 }, { 1.0f, 250.0 }, { 0.0f, 1000.0 }, { 1.0f, 1000.0 },
                         { 0.0f, 5000.0 }, { 1.0f, 3000.0 }, { 1.0f, 5000.0 }, { 0.5f, 4000.0 } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "GRIT " << row.grit << ", " << row.hz << " Hz");
        const size_t n = samples (1.0, kRate);
        const Stereo in = sine (n, row.hz, 0.3, kRate, samples (0.1, kRate), n);
        const Stereo out = render (lofi (0.0f, 0.0f, row.grit, 100.0f), in, kRate);

        const double w = 2.0 * kPi * row.hz / kRate;
        const double hold = std::abs ((21.0 + 11.0 * std::polar (1.0, -w)) / 32.0);
        const double expected = 0.3 * hold * onePoleHighGain (coefficientForHz (250.0 + 300.0 * (double) row.grit, kRate), w)
                                * onePoleLowGain (coefficientForHz (5000.0 - 2000.0 * (double) row.grit, kRate), w);
        const double measured = toneAmplitude (out.l, row.hz, samples (0.45, kRate), samples (0.95, kRate));
        EXPECT_NEAR (measured, expected, 0.005 * expected);
    }
}

// The run quantises eight values at once: the same floats as one at a time, for
// halves and their neighbours, a sweep of the line's range, huge values, zeros
// of both signs, infinities and NaN.
TEST (LoFi, QuantiserEightAtATimeMatchesOneAtATime)
{
    std::vector<float> ys;
    for (int k = -40000; k <= 40000; ++k)
        ys.push_back ((float) k * 1.0e-4f);
    for (float levels : { 11.313708f, 64.0f, 861.07793f, 65536.0f })
        for (int k = -3000; k <= 3000; ++k)
        {
            const float half = ((float) k + 0.5f) / levels;
            ys.insert (ys.end(), { half, std::nextafter (half, -1e9f), std::nextafter (half, 1e9f) });
        }
    const float inf = std::numeric_limits<float>::infinity();
    ys.insert (ys.end(), { 0.0f, -0.0f, 1e30f, -1e30f, 3e38f, 8388607.5f, -8388608.5f, inf, -inf, std::nanf ("") });
    while (ys.size() % 8 != 0)
        ys.push_back (0.25f);
    for (float levels : { 11.313708f, 64.0f, 861.07793f, 65536.0f })
        for (size_t i = 0; i < ys.size(); i += 8)
        {
            const cv::Vec8 q = cv::LoFi::quantiseLanes (cv::loadLanes<cv::Vec8> (ys.data() + i), cv::Lanes<cv::Vec8>::all (levels));
            for (int k = 0; k < 8; ++k)
            {
                const float one = cv::LoFi::quantise (ys[i + (size_t) k], levels);
                const float eight = q[k];
                ASSERT_TRUE (std::memcmp (&one, &eight, sizeof one) == 0 || (std::isnan (one) && std::isnan (eight)))
                    << ys[i + (size_t) k] << " at " << levels << " levels: " << one << " / " << eight;
            }
        }
}
