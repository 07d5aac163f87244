// DUAL, PATTERN and REVERSE through the plug-in's own processBlock, chosen and
// set by parameter ID as a host would: SEND on, so the output is the repeats.

#include "plugin/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace plugintest;

// Test sounds start after the input gate and the output gains have opened.
constexpr size_t kLead = 24000;

// Renders in host blocks of 512 at 48 kHz with a quiet base setting (no
// modulation, no GRIT, one pass) plus the given settings.
Stereo renderQuiet (const Settings& settings, const Stereo& in, double bpm = 120.0)
{
    Settings all = { { "wet100", 1.0f }, { "repeats", 0.0f }, { "grit", 0.0f }, { "depth", 0.0f }, { "p1", 0.0f }, { "p2", 0.0f } };
    all.insert (all.end(), settings.begin(), settings.end());
    return render (all, {}, in, { .bpm = bpm });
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

// What one side gives back at a time after an impulse of 0.5.
struct Echo
{
    double ms;
    bool right;
    float level;
    float tolerance;
};

struct TapsCase
{
    const char* name;
    Settings settings;
    double bpm;
    size_t length; // after the impulse
    std::vector<Echo> echoes;
};

void PrintTo (const TapsCase& c, std::ostream* os) { *os << c.name; }

// PATTERN "PUNTATI" at 800 ms: taps at 150, 300, 450, 600 and 800 ms at
// 0.6 x (0.6 ... 1) of the input; BOUNCE 1 sends the first, third and fifth tap
// left and the others right. The impulse (0.5) stays below the output knee.
// 3e-5 relative: the input gate rests 1.4e-5 short of 1, and the free time
// 20 x 150^time is 800 ms only to float precision.
TapsCase puntati (const char* name, float bounce)
{
    const double ms[5] = { 150, 300, 450, 600, 800 };
    const float gain[5] = { 0.6f, 0.7f, 0.8f, 0.9f, 1.0f };
    TapsCase c { name, { { "mode", 2.0f }, { "sync", 0.0f }, { "time", freeTime (800.0) }, { "p1", 5.0f / 7.0f }, { "p2", bounce } }, 120.0, 48000, {} };
    for (int k = 0; k < 5; ++k)
    {
        const float level = 0.5f * 0.6f * gain[k];
        const bool left = bounce == 0.0f || k % 2 == 0;
        const bool right = bounce == 0.0f || k % 2 == 1;
        c.echoes.push_back ({ ms[k], false, left ? level : 0.0f, 3e-5f * level });
        c.echoes.push_back ({ ms[k], true, right ? level : 0.0f, 3e-5f * level });
    }
    return c;
}

class EchoTaps : public ::testing::TestWithParam<TapsCase>
{
};

TEST_P (EchoTaps, LandAtTheirTimesAndLevels)
{
    const auto& c = GetParam();
    const auto out = renderQuiet (c.settings, impulse (kLead + c.length, kLead, 0.5f), c.bpm);
    for (const Echo& e : c.echoes)
        EXPECT_NEAR (echoLevel (e.right ? out.r : out.l, (double) kLead + kRate * e.ms / 1000.0), e.level, e.tolerance)
            << (e.right ? "right" : "left") << " at " << e.ms << " ms";
}

INSTANTIATE_TEST_SUITE_P (
    TimeMachinesInProcess, EchoTaps,
    ::testing::Values (puntati ("PatternPuntati", 0.0f), puntati ("PatternPuntatiBounce", 1.0f),
                       // DUAL at "2/1" and 60 BPM (8 s) with TIME 2 at "2x", parallel: line B,
                       // heard alone on the right at full SPREAD width, gives its echo 16 s
                       // after the sound; line A, on the left, 8 s after it.
                       TapsCase { "DualTwiceEightSeconds",
                                  { { "mode", 1.0f }, { "sync", 1.0f }, { "time", 1.0f }, { "p1", 1.0f }, { "p2", 1.0f } },
                                  60.0,
                                  48000 * 16 + 2000,
                                  { { 8000.0, false, 0.5f, 2e-5f }, { 16000.0, true, 0.5f, 2e-5f }, { 8000.0, true, 0.0f, 1e-6f } } }),
    [] (const auto& row) { return std::string (row.param.name); });

// REVERSE at "1/8" and 120 BPM (250 ms, 12000-sample windows), SMOOTH 0 and
// FWD MIX 0: a rising ramp comes back falling, one window at a time; each window
// starts from silence (the 4 ms fade-in) and they follow every 250 ms.
TEST (TimeMachinesInProcess, ReverseRampFalls)
{
    const size_t n = 48000 * 2;
    std::vector<float> ramp (n);
    for (size_t k = 0; k < n; ++k)
        ramp[k] = 0.05f + 0.5f * (float) k / (float) n;
    const auto out = renderQuiet ({ { "mode", 3.0f }, { "sync", 1.0f }, { "time", 8.0f / 19.0f } }, both (ramp));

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
