// DBUCKET: the corner of its fourth-order low-pass against the delay and BRIGHT,
// and its level-dependent clock noise, measured on the repeats.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;

cv::EngineParams bucket (float age, float bright, float delayMs)
{
    cv::EngineParams p = quiet (cv::indexOf<cv::DBucket>, delayMs);
    p.p1 = age;
    p.p2 = bright;
    return p;
}

// Gain of the two trapezoidal state-variable low-passes at their own corner fc:
// the first (damping 1 / 0.62) is exactly 0.62 there, the second sits at 1.1 fc,
// so it is the analogue prototype's gain at tan(pi fc / sr) / tan(1.1 pi fc / sr).
double cascadeGainAtCorner (double fc, double rate)
{
    const double omega = std::tan (kPi * fc / rate) / std::tan (kPi * 1.1 * fc / rate);
    const double k2 = 1.0 / 0.9;
    return 0.62 / std::sqrt ((1.0 - omega * omega) * (1.0 - omega * omega) + (k2 * omega) * (k2 * omega));
}
} // namespace

// A 0.3 sine at the expected corner through one pass: its gain is the cascade's
// gain at the corner, about 0.55. Within 0.5 %, which places the corner within
// about 0.3 % (the gain falls 2 % per 1 % of frequency there).
TEST (DBucket, CornerFollowsDelayAndBright)
{
    struct Row
    {
        double ms;
        float bright;
        double glideFromMs; // 0: no glide, the delay is set from the start
        double fc;
    };
    const Row rows[] = {
        { 8000.0, 0.0f, 0.0, 900.0 },      // the floor, whatever BRIGHT
        { 8000.0, 1.0f, 0.0, 900.0 },
        { 20.0, 0.5f, 0.0, 11000.0 },      // the ceiling
        { 5.0, 0.5f, 0.0, 11000.0 },       // below 20 ms, as at 20 ms
        { 20.0, 0.0f, 0.0, 6395.3 },       // sqrt(20) x 2600 x 0.55
        { 400.0, 0.5f, 0.0, 2600.0 },      // 2600 x brightness at 0.4 s
        { 400.0, 1.0f, 0.0, 3770.0 },
        { 100.0, 0.5f, 400.0, 5200.0 },    // twice that at 0.1 s, after a glide
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.ms << " ms, BRIGHT " << row.bright << ", from " << row.glideFromMs);
        const double settle = row.glideFromMs > 0.0 ? 2.0 : 0.0; // s of glide (120 ms time constant)
        const double lead = std::max (0.2, row.ms / 1000.0) + 0.3;
        const size_t n = samples (settle + lead + 0.5, kRate);
        const Stereo in = sine (n, row.fc, 0.3, kRate, samples (0.1, kRate), n);
        std::vector<Change> changes { { 0, bucket (0.0f, row.bright, (float) row.ms) } };
        if (row.glideFromMs > 0.0)
            changes = { { 0, bucket (0.0f, row.bright, (float) row.glideFromMs) }, { samples (0.5, kRate), bucket (0.0f, row.bright, (float) row.ms) } };
        const Stereo out = render (changes, in, kRate);
        const double expected = 0.3 * cascadeGainAtCorner (row.fc, kRate);
        EXPECT_NEAR (toneAmplitude (out.l, row.fc, n - samples (0.45, kRate), n), expected, 0.005 * expected);
        EXPECT_NEAR (toneAmplitude (out.r, row.fc, n - samples (0.45, kRate), n), expected, 0.005 * expected);
    }
}

// The corner keeps below 0.45 x sr at low host rates too: at 22.05 kHz the
// 11 kHz ceiling becomes 9922.5 Hz, and the filters stay stable (a loud noise
// burst dies away to silence).
TEST (DBucket, CornerCapAtLowHostRate)
{
    const double rate = 22050.0;
    const size_t n = samples (1.5, rate);
    const Stereo in = whiteNoise (n, 0.5f, samples (0.2, rate), samples (0.5, rate));
    const Stereo out = render (bucket (0.0f, 1.0f, 20.0f), in, rate);
    EXPECT_LT (peakAbs (out.l, 0, n), 2.0f);
    EXPECT_GT (peakAbs (out.l, samples (0.3, rate), samples (0.5, rate)), 0.1f);
    EXPECT_LT (peakAbs (out.l, samples (0.6, rate), n), 1e-6f);
}

// Clock noise 0.0025 x BBD AGE x (|y| + 0.3): on silence, and on a steady level
// of 0.5 (which the low-pass passes unchanged), uniform noise of that amplitude.
// RMS around the mean within 2 % (48 000 samples).
TEST (DBucket, NoiseRisesWithLevel)
{
    struct Row
    {
        float age;
        float level;
        double rms;
    };
    const double third = 1.0 / std::sqrt (3.0);
    const Row rows[] = {
        { 0.0f, 0.5f, 0.0 },
        { 1.0f, 0.0f, 0.0025 * 0.3 * third },
        { 1.0f, 0.5f, 0.0025 * 0.8 * third },
        { 0.5f, 0.5f, 0.00125 * 0.8 * third },
        { 1.0f, -0.5f, 0.0025 * 0.8 * third },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "BBD AGE " << row.age << ", level " << row.level);
        const size_t n = samples (1.5, kRate);
        Stereo in (n);
        std::fill (in.l.begin() + (long) samples (0.2, kRate), in.l.end(), row.level);
        std::fill (in.r.begin() + (long) samples (0.2, kRate), in.r.end(), row.level);
        const Stereo out = render (bucket (row.age, 0.5f, 50.0f), in, kRate);
        const size_t from = samples (0.5, kRate), to = samples (1.5, kRate);
        EXPECT_NEAR (acRms (out.l, from, to), row.rms, 0.02 * row.rms + 1e-7);
        EXPECT_NEAR (acRms (out.r, from, to), row.rms, 0.02 * row.rms + 1e-7);
        EXPECT_NEAR (mean (out.l, from, to), (double) row.level, 1e-4);
    }
}
