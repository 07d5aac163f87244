// DUCK through the engine: threshold, attack and release of the ducking, measured
// on the echo of a steady pilot level.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace enginetest;

namespace
{
struct DuckCase
{
    float sens;          // P1
    float release;       // P2
    float key;           // input level while the key plays (DC)
    bool ducks;
    double attackMs;     // key start to the gain half-way down (1 -> 0.54)
    double recoveryMs;   // key end to the gain half-way back up

    friend std::ostream& operator<< (std::ostream& os, const DuckCase& c)
    {
        return os << "SENS " << c.sens << " RELEASE " << c.release << " key " << c.key;
    }
};

class DuckLevels : public ::testing::TestWithParam<DuckCase>
{
};

// Input: a pilot of 0.001 (-60 dB, below every threshold) for 0 .. 1.2 s, then the
// key at its level for 1.2 .. 1.6 s, then silence. With a 1 s delay and no feedback
// the wet output from 1.1 s (once the input gate has opened on the pilot) to 2.2 s
// is the pilot's echo times the duck gain, so wet / 0.001 is the gain itself.
//
// Expected times, from the envelope (2 ms attack, RELEASE decay) crossing the
// threshold tD and the gain moving half-way (ln 2 time constants; about 4 ms down,
// RELEASE up): attack = 2 ms x ln((L - 0.001) / (L - tD)) + 2.78 ms; recovery =
// tr x (ln(L / tD) + ln 2), with tD = 10^((45 (1 - SENS) - 55) / 20), tr = 1.5 RELEASE + 0.05 s.
TEST_P (DuckLevels, DucksAboveTheThresholdAndRecoversWithTheReleaseTime)
{
    const auto& c = GetParam();
    const size_t keyOn = samples (1.2), keyOff = samples (1.6), end = samples (2.2);
    Stereo in (end);
    fill (in, 0, keyOn, 0.001f);
    fill (in, keyOn, keyOff, c.key);

    const auto out = render (quiet (cv::indexOf<cv::Duck>, 1000.0f, c.sens, c.release), in);
    auto gainAt = [&] (size_t i) { return out.l[i] / 0.001f; };

    // Before the key, nothing ducks.
    for (size_t i = samples (1.1); i < keyOn; ++i)
        ASSERT_NEAR (gainAt (i), 1.0f, 1e-4f) << "before the key, sample " << i;

    if (! c.ducks)
    {
        for (size_t i = keyOn; i < end; ++i)
            ASSERT_NEAR (gainAt (i), 1.0f, 1e-4f) << "key " << c.key << " should not duck, sample " << i;
        return;
    }

    // Fully ducked (0.08, about -22 dB) by the end of the key.
    EXPECT_NEAR (gainAt (keyOff - 1), 0.08f, 1e-4f);
    // The right channel is ducked alike.
    EXPECT_NEAR (out.r[keyOff - 1] / 0.001f, 0.08f, 1e-4f);

    size_t down = keyOn;
    while (down < keyOff && gainAt (down) > 0.54f)
        ++down;
    size_t up = keyOff;
    while (up < end && gainAt (up) < 0.54f)
        ++up;
    // Tolerances: one sample of timing (0.02 ms) plus the envelope's small start
    // offsets; the recovery tolerance also covers the float one-pole's rounding.
    EXPECT_NEAR ((double) (down - keyOn) / 48.0, c.attackMs, 0.3) << "attack";
    EXPECT_NEAR ((double) (up - keyOff) / 48.0, c.recoveryMs, 1.0 + 0.002 * c.recoveryMs) << "recovery";
}

INSTANTIATE_TEST_SUITE_P (DuckSettings, DuckLevels,
                          ::testing::Values (
                              // SENS 1: -55 dB (0.00178); RELEASE 0.1: 200 ms.
                              DuckCase { 1.0f, 0.1f, 0.0022f, true, 4.86, 181.2 },
                              DuckCase { 1.0f, 0.1f, 0.0015f, false, 0.0, 0.0 },
                              // SENS 0: -10 dB (0.316); RELEASE 0: 50 ms.
                              DuckCase { 0.0f, 0.0f, 0.4f, true, 5.89, 46.4 },
                              DuckCase { 0.0f, 0.0f, 0.25f, false, 0.0, 0.0 },
                              // SENS 0.5: -32.5 dB (0.0237); RELEASE 0.2: 350 ms.
                              DuckCase { 0.5f, 0.2f, 0.05f, true, 4.02, 503.7 },
                              DuckCase { 0.5f, 0.2f, 0.02f, false, 0.0, 0.0 }));

// Only the output is ducked: the lines keep circulating at full level, so once the
// input stops and the gain is back the repeats are DIGITAL's plain repeats again,
// and while ducked they are those repeats at 0.08.
TEST (Duck, LinesKeepCirculatingAtFullLevel)
{
    const Stereo in = sine (samples (2.4), 330.0, 0.4, 48000.0, 0, samples (0.6));
    auto p = quiet (cv::indexOf<cv::Duck>, 250.0f, 0.5f, 0.0f); // 50 ms release
    p.repeats = 0.8f;
    p.depth = 0.2f;
    const auto ducked = render (p, in);
    p.machine = cv::indexOf<cv::Digital>;
    p.p1 = 0.0f;
    p.p2 = 0.0f;
    const auto plain = render (p, in);

    struct Span
    {
        double from, to, gain, tolerance;
    };
    // 0.3 .. 0.55 s: input playing, gain held at 0.08. From 1.4 s, 0.8 s after the
    // input stopped, the gain is back: its float one-pole settles 7e-5 short of 1
    // (the step falls below half an ulp), hence the relative tolerance of 1e-4.
    for (const Span s : { Span { 0.3, 0.55, 0.08, 1e-5 }, Span { 1.4, 2.4, 1.0, 1e-4 } })
        for (size_t i = samples (s.from); i < samples (s.to); ++i)
            ASSERT_NEAR (ducked.l[i], s.gain * (double) plain.l[i], s.tolerance * std::fabs ((double) plain.l[i]) + 1e-7)
                << "at " << (double) i / 48000.0 << " s";
    EXPECT_GT (rms (plain.l, samples (1.4), samples (2.4)), 0.02); // repeats are still sounding there
}
} // namespace
