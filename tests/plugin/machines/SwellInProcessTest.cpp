// SWELL through the plug-in's own processBlock, set by parameter ID as a host
// would: the fade-in of each onset on the dry sound (MIX 0) and on the repeats
// (MIX 1), the onset threshold, and when a new note restarts the swell.

#include "plugin/ProcessorRig.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace
{
using namespace plugintest;

// Notes start after the input gate (10 ms) and the output gains (30 ms) have settled.
constexpr double kLead = 0.5;

int at (double seconds) { return (int) samples (seconds); }

// SWELL with no modulation, no GRIT, one pass, free time; then the given
// settings. A mono input on both channels, at 48 kHz in blocks of 512.
Stereo renderSwell (const Settings& settings, const std::vector<float>& in)
{
    Settings all = { { "mode", 6.0f }, { "repeats", 0.0f }, { "grit", 0.0f }, { "depth", 0.0f }, { "sync", 0.0f } };
    all.insert (all.end(), settings.begin(), settings.end());
    return render (all, {}, both (in));
}

// Silence with notes: a steady level (DC, so the level is the envelope) on [from, to) s.
struct Note
{
    double from, to;
    float level;
};

std::vector<float> notes (double seconds, std::initializer_list<Note> list)
{
    std::vector<float> x ((size_t) at (seconds), 0.0f);
    for (const Note& n : list)
        std::fill (x.begin() + at (n.from), x.begin() + std::min ((int) x.size(), at (n.to)), n.level);
    return x;
}

struct RiseCase
{
    float rise, sens;    // P1, P2
    float level;         // the note, below the output knee
    bool swells;
    double onsetMs;      // note start to the onset, where the gain drops to silence
    double halfMs;       // note start to half level
    double fullMs;       // note start to full level

    friend std::ostream& operator<< (std::ostream& os, const RiseCase& c)
    {
        return os << "RISE " << c.rise << " SENS " << c.sens << " level " << c.level;
    }
};

class SwellRise : public ::testing::TestWithParam<RiseCase>
{
};

// MIX 0: the output is the dry sound times the swell gain. The gain keeps its
// value (1 after a reset) until the onset, when the input envelope (2 ms attack)
// passes the threshold tS = 10^((40 (1 - SENS) - 55) / 20), at t0 = -2 ms x
// ln(1 - tS / level); there it starts again from silence and rises in a straight
// line over the RISE time tR = 0.03 + 2 RISE^2 s: half level at t0 + tR / 2, full at
// t0 + tR. A note below the threshold passes at full level.
TEST_P (SwellRise, DrySoundFadesInOverTheRiseTime)
{
    const auto& c = GetParam();
    const auto in = notes (kLead + 2.3, { { kLead, kLead + 2.3, c.level } });
    const auto out = renderSwell ({ { "mix", 0.0f }, { "p1", c.rise }, { "p2", c.sens } }, in);

    const int start = at (kLead);
    auto gain = [&] (int i) { return out.l[(size_t) i] / c.level; };
    if (! c.swells)
    {
        for (int i = start; i < (int) in.size(); ++i)
            ASSERT_NEAR (gain (i), 1.0f, 1e-5f) << c << ", at " << (i - start) / 48.0 << " ms";
        return;
    }
    int onset = start;
    while (gain (onset) > 0.01f)
        ++onset;
    int half = onset, full = onset;
    while (gain (half) < 0.5f)
        ++half;
    while (gain (full) < 0.9999f)
        ++full;
    // Tolerance: two samples (0.04 ms) of stepping plus 0.1 % of the ramp for the
    // float sum of the per-sample steps.
    EXPECT_NEAR ((onset - start) / 48.0, c.onsetMs, 0.04) << c;
    EXPECT_NEAR ((half - start) / 48.0, c.halfMs, 0.04 + 0.001 * c.halfMs) << c;
    EXPECT_NEAR ((full - start) / 48.0, c.fullMs, 0.04 + 0.001 * c.fullMs) << c;
    for (int i = start; i < onset; ++i)
        ASSERT_NEAR (gain (i), 1.0f, 1e-5f) << c << ": before the onset, at " << (i - start) / 48.0 << " ms";
    EXPECT_EQ (out.l, out.r);
}

INSTANTIATE_TEST_SUITE_P (SwellSettings, SwellRise,
                          ::testing::Values (
                              // SENS 0: -15 dB (0.178); RISE 0: 30 ms.
                              RiseCase { 0.0f, 0.0f, 0.5f, true, 0.88, 15.88, 30.88 },
                              RiseCase { 0.0f, 0.0f, 0.1f, false, 0.0, 0.0, 0.0 },
                              // SENS 0.5: -35 dB (0.0178); RISE 0.5: 530 ms.
                              RiseCase { 0.5f, 0.5f, 0.5f, true, 0.07, 265.07, 530.07 },
                              // SENS 1: -55 dB (0.00178); RISE 1: 2.03 s.
                              RiseCase { 1.0f, 1.0f, 0.01f, true, 0.39, 1015.39, 2030.39 },
                              RiseCase { 1.0f, 1.0f, 0.0015f, false, 0.0, 0.0, 0.0 }));

struct GapCase
{
    double gapSeconds;
    bool restarts;

    friend std::ostream& operator<< (std::ostream& os, const GapCase& c) { return os << "gap " << c.gapSeconds << " s"; }
};

class SwellGap : public ::testing::TestWithParam<GapCase>
{
};

// A second note restarts the swell only after 80 ms below the quiet threshold
// (0.35 tS). With SENS 0.5 (tS = 0.0178) a note of 0.5 decays through 0.35 tS
// after 60 ms x ln(0.5 / 0.00622) = 263 ms of silence, so a gap of up to 343 ms
// keeps the swell going and a longer one starts the next note from silence.
TEST_P (SwellGap, SecondNoteRestartsOnlyAfterEightyMillisecondsOfQuiet)
{
    const auto& c = GetParam();
    const double second = kLead + 1.0 + c.gapSeconds;
    const auto in = notes (second + 0.2, { { kLead, kLead + 1.0, 0.5f }, { second, second + 0.2, 0.5f } });
    const auto out = renderSwell ({ { "mix", 0.0f }, { "p1", 0.5f }, { "p2", 0.5f } }, in);
    // 10 ms into the second note: full level, or 10 ms of a 530 ms rise.
    const float gain = out.l[(size_t) at (second + 0.01)] / 0.5f;
    if (c.restarts)
        EXPECT_NEAR (gain, 0.01 / 0.53, 0.002) << c;
    else
        EXPECT_NEAR (gain, 1.0f, 1e-5f) << c;
}

INSTANTIATE_TEST_SUITE_P (SwellGaps, SwellGap,
                          ::testing::Values (GapCase { 0.05, false }, GapCase { 0.33, false }, GapCase { 0.36, true },
                                             GapCase { 1.0, true }));

// MIX 1 (only the repeats): what enters the line is the input times the same gain,
// so the echo is the swelled dry sound one delay later.
TEST (Swell, RepeatsSwellLikeTheDrySound)
{
    const auto in = notes (kLead + 0.9, { { kLead, kLead + 0.6, 0.5f } });
    const auto dry = renderSwell ({ { "mix", 0.0f }, { "p1", 0.4f }, { "p2", 0.5f } }, in);
    const auto wet = renderSwell ({ { "mix", 1.0f }, { "p1", 0.4f }, { "p2", 0.5f }, { "time", freeTime (250.0) } }, in);
    // The free time 20 x 150^time is 250 ms to float precision: 12000 samples, with
    // the read interpolated by a fraction of about 1e-3 of a sample, which blurs the
    // note's edges by that much of their step.
    const int delay = 12000;
    EXPECT_LT (testsupport::maxDifference (std::span (wet.l).subspan (delay), dry.l, at (kLead), at (kLead + 0.6)), 1e-3);
    EXPECT_GT (dry.l[(size_t) at (kLead + 0.4)], 0.4f); // the rise (0.35 s) is over by then
}

// Repeats already in the lines are left alone by a new swell: the echoes of a
// first note sound the same whether or not a second note restarts the swell,
// until the second note's own echo arrives one delay after it.
TEST (Swell, RestartLeavesTheRepeatsInTheLines)
{
    const Settings settings = { { "mix", 1.0f }, { "p1", 0.2f }, { "p2", 0.5f }, { "repeats", 0.6f }, { "time", freeTime (250.0) } };
    // 300 Hz tones (the loop's tone filter would take a steady level out of the repeats).
    auto tone = [] (std::vector<float>& x, double from, double to) {
        for (int i = at (from); i < at (to); ++i)
            x[(size_t) i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 300.0 * (i - at (from)) / kRate);
    };
    std::vector<float> first ((size_t) at (kLead + 1.5), 0.0f);
    tone (first, kLead, kLead + 0.2);
    auto twoNotes = first;
    tone (twoNotes, kLead + 1.0, kLead + 1.5);
    const auto a = renderSwell (settings, first);
    const auto b = renderSwell (settings, twoNotes);
    for (int i = at (kLead + 1.0); i < at (kLead + 1.245); ++i)
        ASSERT_EQ (a.l[(size_t) i], b.l[(size_t) i]) << "at " << i / kRate << " s";
    // The first note's fifth pass (0.6^4 of it) is sounding there.
    EXPECT_GT (testsupport::peakAbs (a.l, at (kLead + 1.0), at (kLead + 1.2)), 0.03f);
    // And the second note did restart: from 1 ms (past the few samples before its
    // onset is detected) to 4 ms into its echo it is still near silence (4 ms of a
    // 110 ms rise).
    EXPECT_LT (testsupport::maxDifference (b.l, a.l, at (kLead + 1.251), at (kLead + 1.254)), 0.5f * 0.04f); // without the restart: 0.5
}
} // namespace
