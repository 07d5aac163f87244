// PATTERN: where each rhythm's taps land, at which level, on which side, and how
// the whole rhythm comes round again through the feedback.

#include "engine/EngineRig.h"
#include "shared/MachineTables.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;
constexpr auto kOnce = Settings::whenChanged; // the settings given once, before the first block

// With BOUNCE 0, REPEATS 0 and DEPTH 0 an impulse gives one pass of the rhythm:
// taps at time[k] x d with levels 0.6 x gain[k], in both channels, and nothing
// in between.
TEST (PatternMachine, OnePassOfEachRhythm)
{
    struct Case
    {
        float p1;
        float delayMs;
        int count;
        double ms[5];
        float level[5];
    };
    const Case cases[] = {
        { 5.0f / 7.0f, 800.0f, 5, { 150, 300, 450, 600, 800 }, { 0.36f, 0.42f, 0.48f, 0.54f, 0.6f } }, // PUNTATI
        { 0.0f, 400.0f, 4, { 100, 200, 300, 400 }, { 0.42f, 0.48f, 0.54f, 0.6f } },                    // SEDICESIMI
        { 1.0f / 7.0f, 600.0f, 3, { 200, 400, 600 }, { 0.48f, 0.54f, 0.6f } },                          // TERZINE
        { 2.0f / 7.0f, 800.0f, 3, { 300, 600, 800 }, { 0.6f, 0.51f, 0.54f } },                          // 3-3-2
        { 1.0f, 800.0f, 4, { 400, 500, 700, 800 }, { 0.6f, 0.36f, 0.48f, 0.6f } },                      // SWING
    };
    for (const auto& c : cases)
    {
        auto p = quiet (cv::indexOf<cv::Pattern>, c.delayMs);
        p.p1 = c.p1;
        const size_t t0 = lead (kRate);
        const auto out = render (p, impulse (t0 + (size_t) (kRate * (double) c.delayMs / 1000.0 * 1.5), t0), kRate, 512, kOnce);
        SCOPED_TRACE (testing::Message() << cv::pattern (c.p1).name);

        double tapEnergy = 0.0;
        for (int k = 0; k < c.count; ++k)
        {
            const double at = (double) t0 + kRate * c.ms[k] / 1000.0;
            EXPECT_NEAR (echoLevel (out.l, at), c.level[k], kGateTolerance) << "tap " << k;
            EXPECT_NEAR (echoLevel (out.r, at), c.level[k], kGateTolerance) << "tap " << k;
            tapEnergy += energy (out.l, (size_t) at - 4, (size_t) at + 5);
        }
        EXPECT_NEAR (energy (out.l), tapEnergy, 1e-9) << "energy outside the taps";
    }
}

// The next pass starts one delay later from the full-delay tap: with REPEATS
// 0.5 the second PUNTATI pass has the same taps 800 ms later at half the level.
// The loop's tone filter (a 20 kHz low-pass and a 15 Hz high-pass at FILTER 0.5)
// takes a little from each tap of the second pass: within 2 %.
TEST (PatternMachine, TheRhythmRepeatsOncePerDelay)
{
    auto p = quiet (cv::indexOf<cv::Pattern>, 800.0f);
    p.p1 = 5.0f / 7.0f;
    p.repeats = 0.5f;
    const size_t t0 = lead (kRate);
    const auto out = render (p, impulse (t0 + 48000 * 2, t0), kRate, 512, kOnce);
    const double taps[5] = { 150, 300, 450, 600, 800 };
    for (int k = 0; k < 5; ++k)
    {
        const double first = (double) t0 + kRate * taps[k] / 1000.0;
        const double second = first + kRate * 0.8;
        const float ratio = echoLevel (out.l, second) / echoLevel (out.l, first);
        EXPECT_NEAR (ratio, 0.5f, 0.01f) << "tap " << k;
    }
    // Silence between the last tap of the first pass and the first of the second:
    // every tap still reads the line from before the impulse came back.
    EXPECT_LT (energy (out.l, t0 + 38400 + 8, t0 + 38400 + 7200 - 8), 1e-12);
}

// BOUNCE sends even taps (the first, third, fifth) to the left at full level and
// to the right at 1 - BOUNCE, odd taps the other way round: at 1 they alternate
// fully, starting on the left.
TEST (PatternMachine, BounceAlternatesStartingLeft)
{
    struct Case
    {
        float bounce;
        int tap;
        float left, right; // share of 0.6 x gain
    };
    const Case cases[] = {
        { 1.0f, 0, 1.0f, 0.0f }, { 1.0f, 1, 0.0f, 1.0f }, { 1.0f, 2, 1.0f, 0.0f }, { 1.0f, 3, 0.0f, 1.0f }, { 1.0f, 4, 1.0f, 0.0f },
        { 0.5f, 0, 1.0f, 0.5f }, { 0.5f, 1, 0.5f, 1.0f }, { 0.5f, 4, 1.0f, 0.5f },
        { 0.0f, 1, 1.0f, 1.0f },
    };
    const double ms[5] = { 150, 300, 450, 600, 800 };
    const float gain[5] = { 0.6f, 0.7f, 0.8f, 0.9f, 1.0f };
    for (const auto& c : cases)
    {
        auto p = quiet (cv::indexOf<cv::Pattern>, 800.0f);
        p.p1 = 5.0f / 7.0f; // PUNTATI
        p.p2 = c.bounce;
        const auto out = render (p, impulse (lead (kRate) + 48000, lead (kRate)), kRate, 512, kOnce);
        const double at = (double) lead (kRate) + kRate * ms[c.tap] / 1000.0;
        SCOPED_TRACE (testing::Message() << "bounce " << c.bounce << " tap " << c.tap);
        EXPECT_NEAR (echoLevel (out.l, at), 0.6f * gain[c.tap] * c.left, kGateTolerance);
        EXPECT_NEAR (echoLevel (out.r, at), 0.6f * gain[c.tap] * c.right, kGateTolerance);
    }
}
} // namespace
