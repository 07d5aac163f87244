// NOTE/MS switching keeps the echo spacing as nearly as the new reading allows;
// TAP turns the mean of the last taps into a free time.
#include "EditorRig.h"

#include "editor/TapTempo.h"
#include "shared/DelayTime.h"
#include "shared/Divisions.h"

#include <cmath>

using namespace editorrig;

TEST (TimeSwitch, ToNotePicksTheDivisionNearestInRatio)
{
    struct Row { double bpm; float freeMs; const char* label; };
    const Row rows[] = {
        { 120.0, 363.8f, "1/8." },   // 375 ms is 3 % away, 1/4T (333 ms) 9 %
        { 120.0, 500.0f, "1/4" },
        { 120.0, 20.0f, "1/64" },    // shorter than the shortest division (31.25 ms)
        { 300.0, 3000.0f, "2/1" },   // longer than the longest (1600 ms at 300 BPM)
        { 90.0, 1000.0f, "1/4." },   // 1000 ms: 1/4. = 1000 ms exactly at 90 BPM
        { 60.0, 2900.0f, "1/2." },   // 3000 ms
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.freeMs) + " ms at " + juce::String (row.bpm) + " BPM");
        EditorOnProcessor f;
        plugintest::reportTempo (f.processor, row.bpm);
        automate (f.processor, "sync", 0.0f);
        automate (f.processor, "time", plugintest::freeTime (row.freeMs));
        ASSERT_NEAR (f.processor.currentDelayMs(), row.freeMs, 0.05f);

        f.editor->setSync (true);
        EXPECT_GT (raw (f.processor, "sync"), 0.5f);
        EXPECT_STREQ (cv::division (cv::divisionIndex (raw (f.processor, "time"))).label, row.label);
        EXPECT_NEAR (raw (f.processor, "time"), cv::timeForDivision (cv::divisionIndex (raw (f.processor, "time"))), 1e-6f);
        EXPECT_EQ (inside (*f.editor).lastKnob, 0);
    }
}

TEST (TimeSwitch, ToMsKeepsTheDelayInEffect)
{
    struct Row { double bpm; int division; float ms; };
    const Row rows[] = {
        { 120.0, 11, 500.0f },    // "1/4" at 120 BPM: time = ln 25 / ln 150 = 0.6424
        { 120.0, 0, 31.25f },     // "1/64"
        { 100.0, 10, 450.0f },    // "1/8."
        { 40.0, 19, 3000.0f },    // "2/1" is 12 s: the free range ends at 3 s
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.division);
        EditorOnProcessor f;
        plugintest::reportTempo (f.processor, row.bpm);
        automate (f.processor, "time", cv::timeForDivision (row.division));
        f.editor->setSync (false);
        EXPECT_LT (raw (f.processor, "sync"), 0.5f);
        EXPECT_NEAR (f.processor.currentDelayMs(), row.ms, row.ms * 1e-4f);
    }

    EditorOnProcessor f;
    plugintest::reportTempo (f.processor, 120.0);
    f.editor->setSync (false);
    EXPECT_NEAR (raw (f.processor, "time"), 0.6424f, 5e-5f);
}

TEST (TimeSwitch, SameReadingChangesNothing)
{
    for (const bool sync : { true, false })
    {
        SCOPED_TRACE (sync ? "already NOTE" : "already MS");
        EditorOnProcessor f;
        automate (f.processor, "time", 0.3f);
        automate (f.processor, "sync", sync ? 1.0f : 0.0f);
        f.editor->setSync (sync);
        EXPECT_NEAR (raw (f.processor, "time"), 0.3f, 1e-6f);
        EXPECT_EQ (inside (*f.editor).lastKnob, -1);
    }
}

TEST (TimeSwitch, TapSeries)
{
    // Tap instants (ms) and the free time that results, or none.
    struct Row { const char* what; std::vector<double> taps; float expectMs; };  // expectMs < 0: nothing written
    const Row rows[] = {
        { "one tap", { 1000.0 }, -1.0f },
        { "two taps 500 ms apart", { 1000.0, 1500.0 }, 500.0f },
        { "closer than 20 ms", { 1000.0, 1010.0 }, 20.0f },
        { "same instant", { 1000.0, 1000.0 }, 20.0f },
        { "mean of four intervals", { 0.0, 400.0, 900.0, 1300.0, 1800.0 }, 450.0f },
        // The sixth tap drops the first: 0 -> 2000 is forgotten, 2000..4000 averages 500.
        { "sixth drops the first", { 0.0, 2000.0, 2500.0, 3000.0, 3500.0, 4000.0 }, 500.0f },
        // A pause above 2500 ms starts a new series: one tap, nothing new.
        { "pause restarts", { 0.0, 300.0, 2801.0 }, 300.0f },
        { "pause then two", { 0.0, 300.0, 2801.0, 3401.0 }, 600.0f },
        // Exactly 2500 ms still belongs to the series.
        { "2500 ms is one series", { 0.0, 2500.0 }, 2500.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EditorOnProcessor f;
        const float before = raw (f.processor, "time");
        for (double t : row.taps)
            inside (*f.editor).tapAt (t);

        if (row.expectMs < 0.0f)
        {
            EXPECT_FLOAT_EQ (raw (f.processor, "time"), before);
            EXPECT_GT (raw (f.processor, "sync"), 0.5f);
            EXPECT_EQ (inside (*f.editor).lastKnob, -1);
            continue;
        }
        EXPECT_LT (raw (f.processor, "sync"), 0.5f);
        EXPECT_NEAR (f.processor.currentDelayMs(), row.expectMs, row.expectMs * 1e-4f);
        EXPECT_EQ (inside (*f.editor).lastKnob, 0);
        EXPECT_LE (inside (*f.editor).tapTimesMs.size(), 5);
    }
}

TEST (TimeSwitch, TappedTimeNeverExceedsTheSeriesTimeOut)
{
    juce::Array<double> taps;
    EXPECT_FALSE (cv::taptempo::addTap (taps, 0.0).has_value());
    EXPECT_FALSE (cv::taptempo::addTap (taps, 2500.001).has_value());
    EXPECT_EQ (taps.size(), 1);
    const auto interval = cv::taptempo::addTap (taps, 5000.0);
    ASSERT_TRUE (interval.has_value());
    EXPECT_DOUBLE_EQ (*interval, 5000.0 - 2500.001);
}
