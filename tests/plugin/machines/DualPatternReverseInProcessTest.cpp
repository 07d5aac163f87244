// DUAL, PATTERN and REVERSE through the plug-in's own processBlock, chosen and
// set by parameter ID as a host would: SEND on, so the output is the repeats.

#include "plugin/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace plugintest;

// Test sounds start after the input gate and the output gains have opened.
constexpr size_t kLead = 24000;

// Renders a mono input (on both channels) in host blocks of 512 at 48 kHz with
// a quiet base setting (no modulation, no GRIT, one pass) plus the given settings.
Stereo renderQuiet (const Settings& settings, const std::vector<float>& in, double bpm = 120.0)
{
    Settings all = { { "wet100", 1.0f }, { "repeats", 0.0f }, { "grit", 0.0f }, { "depth", 0.0f }, { "p1", 0.0f }, { "p2", 0.0f } };
    all.insert (all.end(), settings.begin(), settings.end());
    return plugintest::render (all, {}, both (in), { .bpm = bpm });
}

std::vector<float> impulse (size_t n, float level)
{
    std::vector<float> x (kLead + n, 0.0f);
    x[kLead] = level;
    return x;
}

// Sum over the samples within 4 of a position: an echo's level whatever the
// fraction of its delay.
float echoLevel (const std::vector<float>& x, double at)
{
    const long c = std::lround (at);
    float sum = 0.0f;
    for (long k = c - 4; k <= c + 4; ++k)
        sum += x[(size_t) k];
    return sum;
}

// PATTERN "PUNTATI" at 800 ms: taps at 150, 300, 450, 600 and 800 ms at
// 0.6 x (0.6 ... 1) of the input; BOUNCE 1 sends the first, third and fifth tap
// left and the others right. The impulse (0.5) stays below the output knee.
// 3e-5 relative: the input gate rests 1.4e-5 short of 1, and the free time
// 20 x 150^time is 800 ms only to float precision.
TEST (TimeMachinesInProcess, PatternPuntatiTaps)
{
    const double ms[5] = { 150, 300, 450, 600, 800 };
    const float gain[5] = { 0.6f, 0.7f, 0.8f, 0.9f, 1.0f };
    for (float bounce : { 0.0f, 1.0f })
    {
        const auto out = renderQuiet ({ { "mode", 2.0f }, { "sync", 0.0f }, { "time", freeTime (800.0) }, { "p1", 5.0f / 7.0f }, { "p2", bounce } },
                                 impulse (48000, 0.5f));
        for (int k = 0; k < 5; ++k)
        {
            const double at = (double) kLead + kRate * ms[k] / 1000.0;
            const float level = 0.5f * 0.6f * gain[k];
            const bool left = bounce == 0.0f || k % 2 == 0;
            const bool right = bounce == 0.0f || k % 2 == 1;
            EXPECT_NEAR (echoLevel (out.l, at), left ? level : 0.0f, 3e-5f * level) << "bounce " << bounce << " tap " << k;
            EXPECT_NEAR (echoLevel (out.r, at), right ? level : 0.0f, 3e-5f * level) << "bounce " << bounce << " tap " << k;
        }
    }
}

// DUAL at "2/1" and 60 BPM (8 s) with TIME 2 at "2x", parallel: line B, heard
// alone on the right at full SPREAD width, gives its echo 16 s after the sound;
// line A, on the left, 8 s after it.
TEST (TimeMachinesInProcess, DualTwiceEightSeconds)
{
    const auto out = renderQuiet ({ { "mode", 1.0f }, { "sync", 1.0f }, { "time", 1.0f }, { "p1", 1.0f }, { "p2", 1.0f } },
                             impulse (48000 * 16 + 2000, 0.5f), 60.0);
    EXPECT_NEAR (echoLevel (out.l, kLead + 48000.0 * 8), 0.5f, 2e-5f);
    EXPECT_NEAR (echoLevel (out.r, kLead + 48000.0 * 16), 0.5f, 2e-5f);
    EXPECT_NEAR (echoLevel (out.r, kLead + 48000.0 * 8), 0.0f, 1e-6f);
}

// REVERSE at "1/8" and 120 BPM (250 ms, 12000-sample windows), SMOOTH 0 and
// FWD MIX 0: a rising ramp comes back falling, one window at a time; each window
// starts from silence (the 4 ms fade-in) and they follow every 250 ms.
TEST (TimeMachinesInProcess, ReverseRampFalls)
{
    const size_t n = 48000 * 2;
    std::vector<float> ramp (n);
    for (size_t k = 0; k < n; ++k)
        ramp[k] = 0.05f + 0.5f * (float) k / (float) n;
    const auto out = renderQuiet ({ { "mode", 3.0f }, { "sync", 1.0f }, { "time", 8.0f / 19.0f } }, ramp);

    std::vector<size_t> zeros, starts;
    for (size_t k = 12000; k < n; ++k)
    {
        if (out.l[k] == 0.0f)
            zeros.push_back (k);
        if (k % 12000 == 0)
            starts.push_back (k);
    }
    EXPECT_EQ (zeros, starts);
    // Inside each window after the fades, every sample is below the one before.
    for (size_t start = 48000; start + 12000 <= n; start += 12000)
        for (size_t k = start + 192; k + 1 < start + 12000 - 192; ++k)
            ASSERT_LT (out.l[k + 1], out.l[k]) << "sample " << k;
}
} // namespace
