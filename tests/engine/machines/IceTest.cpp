// ICE through the engine: the pitch of each repeat, and the unshifted blend.

#include "engine/EngineRig.h"
#include "engine/machines/Ice.h"
#include "shared/MachineTables.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <ostream>

using namespace enginetest;

namespace
{
// Power spectrum of [start, start + len) with a Hann window, zero-padded to 32768
// points (1.46 Hz bins at 48 kHz); element k is the power at k x rate / 32768 Hz.
std::vector<double> powerSpectrum (const std::vector<float>& v, int start, int len)
{
    constexpr int size = 32768;
    std::vector<std::complex<double>> x ((size_t) size);
    for (int i = 0; i < len && i < size; ++i)
        x[(size_t) i] = (double) v[(size_t) (start + i)] * (0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / len));

    // Iterative radix-2 transform.
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[(size_t) i], x[(size_t) j]);
    }
    for (int half = 1; half < size; half <<= 1)
    {
        const std::complex<double> step = std::polar (1.0, -kPi / half);
        for (int b = 0; b < size; b += 2 * half)
        {
            std::complex<double> t (1.0, 0.0);
            for (int k = 0; k < half; ++k, t *= step)
            {
                const auto u = x[(size_t) (b + k)];
                const auto w = x[(size_t) (b + k + half)] * t;
                x[(size_t) (b + k)] = u + w;
                x[(size_t) (b + k + half)] = u - w;
            }
        }
    }
    std::vector<double> power ((size_t) size / 2);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm (x[k]);
    return power;
}

struct Band
{
    double centroidHz; // power-weighted mean frequency inside the band
    double share;      // the band's part of the power between loHz and hiHz
};

// Where the power of [start, start + len) sits: the centroid of the band
// [bandLo, bandHi] Hz and its share of all the power between loHz and hiHz.
Band bandOf (const std::vector<float>& v, int start, int len, double bandLo, double bandHi,
                    double loHz, double hiHz, double rate = 48000.0)
{
    const auto p = powerSpectrum (v, start, len);
    const double binHz = rate / (2.0 * (double) p.size());
    double inBand = 0.0, weighted = 0.0, all = 0.0;
    for (size_t k = 1; k < p.size(); ++k)
    {
        const double hz = (double) k * binHz;
        if (hz >= loHz && hz <= hiHz)
            all += p[k];
        if (hz >= bandLo && hz <= bandHi)
        {
            inBand += p[k];
            weighted += p[k] * hz;
        }
    }
    return { inBand > 0.0 ? weighted / inBand : 0.0, all > 0.0 ? inBand / all : 0.0 };
}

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

    auto p = quiet (cv::indexOf<cv::Ice>, 500.0f, c.p1, 1.0f);
    p.repeats = 0.9f;
    const auto out = render (p, sine (samples (2.0), c.toneHz, 0.3, 48000.0, 0, samples (0.2)));

    const double ratio = std::exp2 (c.semitones / 12.0);
    for (int k = 1; k <= 3; ++k)
    {
        // Each pass adds the 500 ms delay and, on average, half a 70 ms grain window.
        const int start = (int) samples (k * 0.535 + 0.04), len = (int) samples (0.12);
        const double expected = c.toneHz * std::pow (ratio, k);
        // A band of +-20 % (about 3 semitones) around the expected pitch: every
        // other interval of the table, and the unshifted tone, lie outside it.
        const Band b = bandOf (out.l, start, len, expected / 1.2, expected * 1.2, 20.0, 20000.0);
        EXPECT_NEAR (b.centroidHz, expected, 0.015 * expected) << c.label << ", repeat " << k;
        EXPECT_GT (b.share, 0.95) << c.label << ", repeat " << k;
        EXPECT_GT (rms (out.l, (size_t) start, (size_t) (start + len)), 0.05) << c.label << ", repeat " << k;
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
    Stereo in = sine (samples (1.5), 700.0, 0.4, 48000.0, samples (0.3), samples (0.4));
    in.l[samples (0.2)] = in.r[samples (0.2)] = 1.0f;

    auto digital = quiet (cv::indexOf<cv::Digital>, 250.0f);
    digital.repeats = 0.7f;
    digital.depth = 0.3f; // the same delay modulation on both machines
    const auto reference = render (digital, in);

    for (float interval : { 0.0f, 0.5f, 0.75f, 1.0f })
    {
        auto p = digital;
        p.machine = cv::indexOf<cv::Ice>;
        p.p1 = interval;
        const auto out = render (p, in);
        EXPECT_LT (maxDifference (out.l, reference.l), 1e-6) << "interval p1 " << interval;
        EXPECT_LT (maxDifference (out.r, reference.r), 1e-6) << "interval p1 " << interval;
    }

    // Unity gain: with no modulation the impulse comes back 250 ms (12000 samples)
    // later at full height. The float input gate settles 1.4e-5 short of 1 (its
    // step falls below half an ulp), hence the tolerance.
    const auto out = render (quiet (cv::indexOf<cv::Ice>, 250.0f, 0.5f, 0.0f), in);
    EXPECT_NEAR (out.l[samples (0.45)], 1.0f, kGateTolerance);
    EXPECT_NEAR (out.r[samples (0.45)], 1.0f, kGateTolerance);
}

// BLEND b mixes the shifted and the plain echo as (b S + (1 - b) E) / sqrt((1 - b)^2 + b^2):
// at 0.5 that is 0.707 (S + E). With REPEATS 0 the line holds only the input, so S
// and E are what BLEND 1 and BLEND 0 give on their own.
TEST (Ice, BlendMixesShiftedAndPlainWithConstantPower)
{
    const Stereo in = sine (samples (0.9), 440.0, 0.3, 48000.0, 0, samples (0.4));
    auto p = quiet (cv::indexOf<cv::Ice>, 250.0f, 0.75f, 1.0f);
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
