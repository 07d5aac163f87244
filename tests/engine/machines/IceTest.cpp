// ICE through the engine: the pitch of each repeat, and the unshifted blend.

#include "ModRender.h"

#include "engine/machines/Ice.h"
#include "shared/MachineTables.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>

using namespace mmtest;

namespace
{
struct IntervalCase
{
    const char* label;   // the editor's name of the interval
    float p1;
    int semitones;
    double toneHz;       // the input burst

    friend std::ostream& operator<< (std::ostream& os, const IntervalCase& c)
    {
        return os << c.label;
    }
};

class IceInterval : public ::testing::TestWithParam<IntervalCase>
{
};

// A 200 ms sine burst, BLEND 1 (only the shifted sound) and high REPEATS: repeat k
// sounds at toneHz x ratio^k. The tones are chosen so that the two grain taps,
// 35 ms apart, read them in phase (tone x 35 ms a whole number of cycles); then
// the power sits on the shifted pitch instead of splitting around it.
TEST_P (IceInterval, EachRepeatIsShiftedOnceMoreThanThePrevious)
{
    const auto& c = GetParam();
    ASSERT_EQ (cv::iceSemis (c.p1), c.semitones) << c.label;

    auto p = quietParams (cv::indexOf<cv::Ice>, 500.0f);
    p.p1 = c.p1;
    p.p2 = 1.0f;
    p.repeats = 0.9f;
    auto in = sine (c.toneHz, 0.3, 0.2);
    in.resize ((size_t) samples (2.0), 0.0f);
    const auto out = render (p, in);

    const double ratio = std::exp2 (c.semitones / 12.0);
    for (int k = 1; k <= 3; ++k)
    {
        // Each pass adds the 500 ms delay and, on average, half a 70 ms grain window.
        const int start = samples (k * 0.535 + 0.04), len = samples (0.12);
        const double expected = c.toneHz * std::pow (ratio, k);
        // A band of +-20 % (about 3 semitones) around the expected pitch: every
        // other interval of the table, and the unshifted tone, lie outside it.
        const Band b = bandOf (out.l, start, len, expected / 1.2, expected * 1.2, 20.0, 20000.0);
        EXPECT_NEAR (b.centroidHz, expected, 0.015 * expected) << c.label << ", repeat " << k;
        EXPECT_GT (b.share, 0.95) << c.label << ", repeat " << k;
        EXPECT_GT (rms (out.l, start, len), 0.05) << c.label << ", repeat " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (IceIntervals, IceInterval,
                          ::testing::Values (IntervalCase { "+1 OTT", 0.75f, 12, 200.0 },
                                             IntervalCase { "-1 OTT", 0.125f, -12, 1600.0 },
                                             IntervalCase { "+QUINTA", 0.625f, 7, 200.0 },
                                             IntervalCase { "-QUARTA", 0.375f, -5, 1600.0 },
                                             IntervalCase { "+2 OTT", 1.0f, 24, 200.0 },
                                             IntervalCase { "-2 OTT", 0.0f, -24, 6400.0 },
                                             IntervalCase { "OTT+QUINTA", 0.875f, 19, 200.0 }));

struct TableCase
{
    float p1;
    int semitones;

    friend std::ostream& operator<< (std::ostream& os, const TableCase& c)
    {
        return os << "p1 " << c.p1;
    }
};

class IceTable : public ::testing::TestWithParam<TableCase>
{
};

TEST_P (IceTable, PicksTheIntervalNearestToEightTimesP1)
{
    EXPECT_EQ (cv::iceSemis (GetParam().p1), GetParam().semitones) << "p1 " << GetParam().p1;
}

// Nine entries, no unison; halves go up; out of range and NaN stay in the table.
INSTANTIATE_TEST_SUITE_P (IceRows, IceTable,
                          ::testing::Values (TableCase { 0.0f, -24 }, TableCase { 0.125f, -12 }, TableCase { 0.25f, -7 },
                                             TableCase { 0.375f, -5 }, TableCase { 0.5f, 5 }, TableCase { 0.625f, 7 },
                                             TableCase { 0.75f, 12 }, TableCase { 0.875f, 19 }, TableCase { 1.0f, 24 },
                                             TableCase { 0.0624f, -24 }, TableCase { 0.0625f, -12 },
                                             TableCase { 0.4375f, 5 }, TableCase { 0.437f, -5 },
                                             TableCase { -3.0f, -24 }, TableCase { 7.0f, 24 },
                                             TableCase { std::numeric_limits<float>::quiet_NaN(), -24 },
                                             TableCase { std::numeric_limits<float>::infinity(), 24 }));

// BLEND 0: the plain echo at unity gain, fed back unshifted, whatever the interval:
// the same repeats as DIGITAL without SMEAR and MOD WAVE, sample for sample.
TEST (Ice, BlendZeroRepeatsThePlainEcho)
{
    // The impulse comes once the input gate (10 ms) has opened after the reset.
    std::vector<float> in ((size_t) samples (1.5), 0.0f);
    in[(size_t) samples (0.2)] = 1.0f;
    const auto tone = sine (700.0, 0.4, 0.1);
    std::copy (tone.begin(), tone.end(), in.begin() + samples (0.3));

    auto digital = quietParams (cv::indexOf<cv::Digital>, 250.0f);
    digital.p1 = 0.0f;
    digital.p2 = 0.0f;
    digital.repeats = 0.7f;
    digital.depth = 0.3f; // the same delay modulation on both machines
    const auto reference = render (digital, in);

    for (float interval : { 0.0f, 0.5f, 0.75f, 1.0f })
    {
        auto p = digital;
        p.machine = cv::indexOf<cv::Ice>;
        p.p1 = interval;
        const auto out = render (p, in);
        double worst = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max ({ worst, (double) std::fabs (out.l[i] - reference.l[i]), (double) std::fabs (out.r[i] - reference.r[i]) });
        EXPECT_LT (worst, 1e-6) << "interval p1 " << interval;
    }

    // Unity gain: with no modulation the impulse comes back 250 ms (12000 samples)
    // later at full height. The float input gate settles 1.4e-5 short of 1 (its
    // step falls below half an ulp), hence the tolerance.
    auto p = quietParams (cv::indexOf<cv::Ice>, 250.0f);
    p.p2 = 0.0f;
    const auto out = render (p, in);
    EXPECT_NEAR (out.l[(size_t) samples (0.45)], 1.0f, 3e-5f);
    EXPECT_NEAR (out.r[(size_t) samples (0.45)], 1.0f, 3e-5f);
}

// BLEND b mixes the shifted and the plain echo as (b S + (1 - b) E) / sqrt((1 - b)^2 + b^2):
// at 0.5 that is 0.707 (S + E). With REPEATS 0 the line holds only the input, so S
// and E are what BLEND 1 and BLEND 0 give on their own.
TEST (Ice, BlendMixesShiftedAndPlainWithConstantPower)
{
    auto in = sine (440.0, 0.3, 0.4);
    in.resize ((size_t) samples (0.9), 0.0f);
    auto p = quietParams (cv::indexOf<cv::Ice>, 250.0f);
    p.p1 = 0.75f;
    p.p2 = 1.0f;
    const auto shifted = render (p, in);
    p.p2 = 0.0f;
    const auto plain = render (p, in);

    struct Row
    {
        float blend;
        double shiftedGain, plainGain;
    };
    for (const Row row : { Row { 0.5f, 0.70710678, 0.70710678 }, Row { 0.25f, 0.31622777, 0.9486833 } })
    {
        p.p2 = row.blend;
        const auto out = render (p, in);
        double worst = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max (worst, std::fabs ((double) out.l[i] - (row.shiftedGain * (double) shifted.l[i] + row.plainGain * (double) plain.l[i])));
        EXPECT_LT (worst, 2e-6) << "blend " << row.blend;
    }
}
// The grain windows use a short series for sin(pi x): within 1e-6 of the exact
// sine over the whole window phase 0 .. 1 (both ends included).
TEST (Ice, WindowSineWithinOneMillionth)
{
    double worst = 0.0;
    for (int k = 0; k <= 100000; k += 4)
    {
        const float x[4] = { (float) k / 100000.0f, (float) (k + 1) / 100000.0f, (float) (k + 2) / 100000.0f,
                             (float) (k + 3) / 100000.0f };
        const cv::Vec4 s = cv::Ice::windowSin (cv::Vec4 { x[0], x[1], x[2], x[3] });
        for (int lane = 0; lane < 4; ++lane)
            if (x[lane] <= 1.0f)
                worst = std::max (worst, std::fabs ((double) s[lane] - std::sin (kPi * (double) x[lane])));
    }
    EXPECT_LT (worst, 1e-6);
}
} // namespace
