// REVERSE: windows of the line played backwards, their length, their fades and
// sine-squared crossfades, and the forward echo mixed into the output only.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace enginetest;

namespace
{
constexpr auto kOnce = Settings::whenChanged; // the settings given once, before the first block

// A rising ramp, 0.05 to 0.55 (below the write limiter's 0.6), in both channels.
Stereo rising (size_t n) { return ramp (n, { 0, n, 0.05, 0.5 / (double) n }); }

// SMOOTH 0, FWD MIX 0, one pass: each window of L = int(delay) samples plays the
// L samples recorded before it backwards, faded in and out over 4 ms (at least
// 16 samples). The window starts are the output's exact zeros; in between, where
// the fades are done, the ramp comes back falling at its own rate. Delays below
// 64 samples (5 ms at 8 kHz is 40) use 64-sample windows.
TEST (ReverseMachine, ARisingRampComesBackFalling)
{
    struct Case
    {
        double rate;
        float delayMs;
        int window; // samples
        int fade;   // samples
    };
    const Case cases[] = {
        { 48000.0, 250.0f, 12000, 192 },
        { 44100.0, 100.0f, 4410, 176 },
        { 96000.0, 20.0f, 1920, 384 },
        { 8000.0, 5.0f, 64, 32 }, // 40 samples: the 64-sample minimum
        { 8000.0, 7.5f, 64, 32 }, // 60 samples
        { 8000.0, 10.0f, 80, 32 },
    };
    for (const auto& c : cases)
    {
        const size_t window = (size_t) c.window;
        const size_t n = lead (c.rate) + 12 * window;
        auto p = quiet (cv::indexOf<cv::Reverse>, c.delayMs);
        const auto out = render (p, rising (n), c.rate, 512, kOnce);
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " delay " << c.delayMs);

        // The first window reads the silence from before the ramp.
        for (size_t k = 0; k < window; ++k)
            ASSERT_EQ (out.l[k], 0.0f) << "sample " << k;

        std::vector<size_t> zeros, starts;
        for (size_t k = window; k < n; ++k)
        {
            if (out.l[k] == 0.0f)
                zeros.push_back (k);
            if (k % window == 0)
                starts.push_back (k);
        }
        EXPECT_EQ (zeros, starts);

        // Falling at the ramp's rate inside each window, away from the fades, once
        // the input gate is open.
        const float step = 0.5f / (float) n;
        for (size_t start = window; start + window <= n; start += window)
        {
            if (start < lead (c.rate) + window)
                continue;
            for (size_t k = start + (size_t) c.fade; k + 1 < start + window - (size_t) c.fade; ++k)
                ASSERT_NEAR (out.l[k + 1] - out.l[k], -step, 2e-7f) << "sample " << k;
        }

        // The left and right heads run alike.
        for (size_t k = 0; k < n; ++k)
            ASSERT_EQ (out.l[k], out.r[k]) << "sample " << k;
    }
}

// A steady level through the reversing heads, once both windows hold it: SMOOTH 1
// crossfades two sine-squared windows half a window apart, whose gains add up to
// 1, so the level stays put; SMOOTH 0 fades head A alone to silence at every
// window boundary; in between, the level dips to SMOOTH there.
TEST (ReverseMachine, SmoothKeepsASteadyLevel)
{
    struct Case
    {
        float smooth;
        float minGain, maxGain;
    };
    const Case cases[] = { { 1.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 1.0f }, { 0.5f, 0.5f, 1.0f }, { 0.8f, 0.8f, 1.0f } };
    const size_t n = 48000 * 2;
    Stereo dc (n);
    fill (dc, 0, n, 0.4f);
    for (const auto& c : cases)
    {
        auto p = quiet (cv::indexOf<cv::Reverse>, 250.0f);
        p.p1 = c.smooth;
        const auto out = render (p, dc, 48000.0, 512, kOnce);
        float lo = 1e9f, hi = -1e9f;
        for (size_t k = 48000; k < n; ++k) // from 1 s: both windows read the steady input
        {
            lo = std::min (lo, out.l[k] / 0.4f);
            hi = std::max (hi, out.l[k] / 0.4f);
        }
        // The input gate's float rest below 1, and sin^2 + cos^2 to 1e-6.
        EXPECT_NEAR (lo, c.minGain, kGateTolerance) << "smooth " << c.smooth;
        EXPECT_NEAR (hi, c.maxGain, kGateTolerance) << "smooth " << c.smooth;
    }
}

// The same with a 480 Hz tone, 240 cycles per 250 ms window, so the two heads
// read it in phase: at SMOOTH 1 every cycle has the same peak.
TEST (ReverseMachine, SmoothKeepsAToneLevelConstant)
{
    const size_t n = 48000 * 2;
    Stereo tone (n);
    for (size_t k = 0; k < n; ++k)
        tone.l[k] = tone.r[k] = 0.4f * (float) std::sin (2.0 * M_PI * (double) (k % 100) / 100.0);
    for (float smooth : { 1.0f, 0.0f })
    {
        auto p = quiet (cv::indexOf<cv::Reverse>, 250.0f);
        p.p1 = smooth;
        const auto out = render (p, tone, 48000.0, 512, kOnce);
        float lowest = 1.0f, highest = 0.0f;
        for (size_t cycle = 48000; cycle + 100 <= n; cycle += 100)
        {
            const float peak = peakAbs (out.l, cycle, cycle + 100);
            lowest = std::min (lowest, peak);
            highest = std::max (highest, peak);
        }
        if (smooth == 1.0f)
        {
            EXPECT_NEAR (highest, 0.4f, 1e-4f);
            EXPECT_NEAR (lowest, 0.4f, 1e-4f);
        }
        else
        {
            EXPECT_NEAR (highest, 0.4f, 1e-4f);
            EXPECT_LT (lowest, 0.4f * 0.6f); // the cycles at a 4 ms fade
        }
    }
}

// FWD MIX adds the forward echo at d to the output at its own level; the loop
// carries only the reversed sound, so that echo never comes round again at 2 d.
TEST (ReverseMachine, ForwardMixReachesTheOutputOnly)
{
    const double d = 12000.0; // 250 ms
    for (float mix : { 0.0f, 0.5f, 1.0f })
    {
        auto p = quiet (cv::indexOf<cv::Reverse>, 250.0f);
        p.p2 = mix;
        p.repeats = 0.5f;
        const auto out = render (p, impulse (lead() + 48000, lead()), 48000.0, 512, kOnce);
        const double t0 = (double) lead(); // a window start: 2 x 12000
        EXPECT_NEAR (echoLevel (out.l, t0 + d), mix, kGateTolerance) << "fwd mix " << mix;
        EXPECT_NEAR (out.l[(size_t) (t0 + 2 * d)], 0.0f, 1e-7f) << "fwd mix " << mix;
        // The impulse itself, reversed, closes the next window at the last step
        // of its 192-sample fade.
        EXPECT_NEAR (out.l[(size_t) (t0 + 2 * d) - 1], 1.0f / 192.0f, 1e-6f) << "fwd mix " << mix;
    }
}
} // namespace
