// The delay time the engine and the editor read: both readings of TIME, the
// caps, the host tempo a block brings and the conversions back into TIME.
#include "plugin/ProcessorRig.h"
#include "shared/DelayTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

namespace
{
using plugintest::setPlain;

// A processor prepared at 48 kHz for blocks of 256 samples, with its own play head and buffers.
// Tests set the parameters first and then call block(), since that is when a tempo reported by the
// head reaches the processor.
struct Instance
{
    CalvetraProcessor processor;
    plugintest::Transport head;
    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;

    Instance()
    {
        processor.prepareToPlay (48000.0, 256);
        processor.setPlayHead (&head);
    }

    // Members are destroyed in reverse order, so head goes before processor. Detaching it here
    // keeps the processor from being left with a pointer to a play head that no longer exists.
    ~Instance() { processor.setPlayHead (nullptr); }

    // One block, the way a host calls it, with the given transport report.
    void block (std::optional<double> bpm, bool hasPosition = true)
    {
        // The report has to be in place before processBlock, which reads it during the call. Both
        // fields are written each time, so nothing carries over from an earlier block.
        head.bpm = bpm;
        head.hasPosition = hasPosition;
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ReadingCase
{
    const char* what;
    bool sync;
    float time;                 // TIME, 0..1
    std::optional<double> bpm;  // reported by the host, none = never reported
    double expectedMs;
    double toleranceMs;         // float arithmetic: 1e-3 ms covers single-precision rounding of these sizes
    const char* expectedText;

    // GoogleTest finds this operator by argument-dependent lookup and prints the case by its
    // description instead of dumping its bytes.
    friend std::ostream& operator<< (std::ostream& os, const ReadingCase& c)
    {
        return os << c.what;
    }
};

class DelayTimeReading : public ::testing::TestWithParam<ReadingCase> {};

// Both parameters are set before the block, and the reading is taken after it, so the delay
// reflects the tempo of that block. Milliseconds and text are checked apart because the text may
// hide a cap: "2/1" stays "2/1" even when the time is cut.
TEST_P (DelayTimeReading, MillisecondsAndText)
{
    const auto& c = GetParam();
    Instance in;
    setPlain (in.processor, "sync", c.sync ? 1.0f : 0.0f);
    setPlain (in.processor, "time", c.time);
    in.block (c.bpm);

    EXPECT_NEAR (in.processor.currentDelayMs(), c.expectedMs, c.toleranceMs) << c.what;
    EXPECT_EQ (in.processor.timeText(), juce::String (c.expectedText)) << c.what;
}

// Synchronised rows are 60000 / BPM times the length in quarters: a dotted eighth at 100 BPM is
// 600 * 0.75 = 450 ms. TIME * 19 picks the division, and 11.5 goes up to 12. Free rows follow 20 *
// 150^TIME, so 0.5 gives 20 * 12.247 = 244.949 ms. A tolerance of 0.0 demands exactly 8000 ms at
// the cap.
INSTANTIATE_TEST_SUITE_P (
    Table, DelayTimeReading,
    ::testing::Values (
        ReadingCase { "default, no tempo from the host: a quarter at 120 BPM", true, 11.0f / 19.0f, std::nullopt, 500.0, 1e-3, "1/4" },
        ReadingCase { "dotted eighth at 100 BPM", true, 10.0f / 19.0f, 100.0, 450.0, 1e-3, "1/8." },
        ReadingCase { "sixteenth triplet at 120 BPM", true, 3.0f / 19.0f, 120.0, 1000.0 / 12.0, 1e-3, "1/16T" },
        ReadingCase { "halfway between 1/4 and 1/2T reads the higher", true, 11.5f / 19.0f, 120.0, 2000.0 / 3.0, 1e-3, "1/2T" },
        ReadingCase { "2/1 at 40 BPM would be 12000 ms: capped", true, 1.0f, 40.0, 8000.0, 0.0, "2/1" },
        ReadingCase { "2/1 at 60 BPM is exactly the cap", true, 1.0f, 60.0, 8000.0, 0.0, "2/1" },
        ReadingCase { "1/64 at 399 BPM has no lower bound", true, 0.0f, 399.0, 60000.0 / 399.0 / 16.0, 1e-4, "1/64" },
        ReadingCase { "free, the bottom", false, 0.0f, std::nullopt, 20.0, 1e-4, "20 ms" },
        ReadingCase { "free, the middle", false, 0.5f, std::nullopt, 244.949, 1e-3, "245 ms" },
        ReadingCase { "free, default TIME", false, 11.0f / 19.0f, std::nullopt, 363.808, 0.01, "364 ms" },
        ReadingCase { "free, 0.9", false, 0.9f, std::nullopt, 1817.7, 0.05, "1.82 s" },
        ReadingCase { "free, the top", false, 1.0f, 90.0, 3000.0, 1e-3, "3.00 s" },
        ReadingCase { "free time ignores the tempo", false, 0.5f, 60.0, 244.949, 1e-3, "245 ms" },
        ReadingCase { "just over a second shows seconds", false, plugintest::freeTime (1001.0), std::nullopt, 1001.0, 0.01, "1.00 s" },
        ReadingCase { "999.6 ms rounds to 1000 ms, still in ms", false, plugintest::freeTime (999.6), std::nullopt, 999.6, 0.01, "1000 ms" }));

struct TempoCase
{
    const char* what;
    std::optional<double> bpm;   // tempo in the second block
    bool hasPosition;
    double expectedBpm;          // hostTempo() after it; the first block brought 90

    friend std::ostream& operator<< (std::ostream& os, const TempoCase& c)
    {
        return os << c.what;
    }
};

class HostTempoCapture : public ::testing::TestWithParam<TempoCase> {};

// The first block stores 90 rather than the initial 120, so a refused tempo can be told apart from
// a fall back to the initial value: after a refusal hostTempo() must still be 90.
TEST_P (HostTempoCapture, StoredOnlyWhenUsable)
{
    const auto& c = GetParam();
    Instance in;
    in.block (90.0);
    ASSERT_DOUBLE_EQ (in.processor.hostTempo(), 90.0);

    in.block (c.bpm, c.hasPosition);
    EXPECT_DOUBLE_EQ (in.processor.hostTempo(), c.expectedBpm) << c.what;

    // The synchronised default "1/4" follows the stored tempo, floored at 20 BPM.
    EXPECT_NEAR (in.processor.currentDelayMs(), 60000.0 / std::max (c.expectedBpm, 20.0), 1e-3) << c.what;
}

// Storing and using a tempo have different limits. 10.5 BPM lies inside the accepted range and is
// kept as it is, but the delay is worked out with max (10.5, 20) = 20, giving 3000 ms instead of
// about 5714 ms.
INSTANTIATE_TEST_SUITE_P (
    Table, HostTempoCapture,
    ::testing::Values (
        TempoCase { "10 BPM is refused (bound excluded)", 10.0, true, 90.0 },
        TempoCase { "400 BPM is refused (bound excluded)", 400.0, true, 90.0 },
        TempoCase { "1000 BPM is refused", 1000.0, true, 90.0 },
        TempoCase { "negative tempo is refused", -120.0, true, 90.0 },
        TempoCase { "NaN is refused", nan, true, 90.0 },
        TempoCase { "infinity is refused", std::numeric_limits<double>::infinity(), true, 90.0 },
        TempoCase { "a position without tempo changes nothing", std::nullopt, true, 90.0 },
        TempoCase { "no position at all changes nothing", std::nullopt, false, 90.0 },
        TempoCase { "10.5 is stored; a quarter then lasts as at 20 BPM", 10.5, true, 10.5 },
        TempoCase { "399.5 is stored", 399.5, true, 399.5 },
        TempoCase { "140 is stored", 140.0, true, 140.0 }));

// Instance has already attached its own head, so it is taken away here; what block() then writes
// into head reaches nobody. The tempo must stay at its initial 120, where a quarter lasts 500 ms.
TEST (HostTempoCapture, NeverReportedStays120)
{
    Instance in;
    in.processor.setPlayHead (nullptr);
    in.block (std::nullopt);
    EXPECT_DOUBLE_EQ (in.processor.hostTempo(), 120.0);
    EXPECT_NEAR (in.processor.currentDelayMs(), 500.0, 1e-3);
}

// One row serves both directions: input holds either a division index or a time in milliseconds,
// and fromDivision decides which conversion it goes through and how the result is read back.
struct BackCase
{
    const char* what;
    bool fromDivision;  // division index -> TIME, else milliseconds -> TIME
    double input;
    float expectedTime;
    float tolerance;    // 1e-6: a few float steps around the value

    friend std::ostream& operator<< (std::ostream& os, const BackCase& c)
    {
        return os << c.what << " " << c.input;
    }
};

class BackConversion : public ::testing::TestWithParam<BackCase> {};

// Checks the number itself, then sends it through a real processor, so that the conversion and the
// reading cannot drift apart unnoticed.
TEST_P (BackConversion, IntoTime)
{
    const auto& c = GetParam();
    const float t = c.fromDivision ? cv::timeForDivision (static_cast<int> (c.input))
                                   : cv::timeForMs (static_cast<float> (c.input));
    EXPECT_NEAR (t, c.expectedTime, c.tolerance) << c.what;

    // Put back into the processor, TIME reads as the value it came from.
    Instance in;
    // sync has to match the direction of the conversion, because the same TIME means a division
    // when it is on and milliseconds when it is off.
    setPlain (in.processor, "sync", c.fromDivision ? 1.0f : 0.0f);
    setPlain (in.processor, "time", t);
    in.block (120.0);
    // A division must come back as the very same index. Milliseconds are compared with the clamped
    // input, as 4000 can only read back as 3000 and 10 as 20.
    if (c.fromDivision)
        EXPECT_EQ (cv::divisionIndex (in.processor.parameters().getRawParameterValue ("time")->load()), static_cast<int> (c.input)) << c.what;
    else
        EXPECT_NEAR (in.processor.currentDelayMs(), std::clamp (c.input, 20.0, 3000.0), 0.01) << c.what;
}

// 500 ms is the inverse of the free curve: ln (500 / 20) / ln (150) = 3.2189 / 5.0106 = 0.6424.
// Rows outside 20..3000 ms have zero tolerance, so they must land exactly on 0 or 1.
std::vector<BackCase> backCases()
{
    std::vector<BackCase> rows = {
        { "500 ms", false, 500.0, 0.6424087f, 1e-6f },
        { "20 ms is the bottom", false, 20.0, 0.0f, 1e-6f },
        { "3000 ms is the top", false, 3000.0, 1.0f, 1e-6f },
        { "4000 ms clamps to the top (3000 ms)", false, 4000.0, 1.0f, 0.0f },
        { "10 ms clamps to the bottom (20 ms)", false, 10.0, 0.0f, 0.0f },
        { "0 ms clamps to the bottom", false, 0.0, 0.0f, 0.0f },
        { "negative ms clamps to the bottom", false, -5.0, 0.0f, 0.0f },
    };
    // The 20 divisions sit at even steps of 1/19, index 0 at TIME 0 and index 19 at TIME 1.
    for (int i = 0; i < 20; ++i)
        rows.push_back ({ "division index", true, static_cast<double> (i), static_cast<float> (i) / 19.0f, 1e-7f });
    return rows;
}

INSTANTIATE_TEST_SUITE_P (Table, BackConversion, ::testing::ValuesIn (backCases()));

// Comparisons with NaN are false, so a plain clamp to the limits would let it through; the
// conversion has to turn it into the bottom of the range.
TEST (BackConversion, NaNMillisecondsGiveTheBottom)
{
    EXPECT_EQ (cv::timeForMs (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}
} // namespace
