/*
 * Checks the strings shown for the knobs: the name and value of a knob, the readout line, and the
 * machine tables behind P1 and P2. The tests write parameters into a CalvetraProcessor and compare
 * what the cv::knobtext functions return with literal strings; no editor is opened. Several walk a
 * table of rows on one processor, which keeps its parameters from row to row, so tests that vary a
 * parameter write it again in each row. The last two tests go below the text, to how a raw value
 * picks a machine and whether a label and the engine's number come from the same table entry.
 */
#include "EditorRig.h"

#include "editor/KnobText.h"
#include "shared/MachineNames.h"
#include "shared/MachineTables.h"

#include <limits>
#include <map>
#include <vector>

using namespace editorrig;
namespace kt = cv::knobtext;

namespace
{
// The position is the machine index itself: the rows' machines are cast to float and written to
// "mode", so dtape must stay 10, the index at which cv::modeName gives "DTAPE". Unscoped, so that
// a row can store it in an int.
enum Machine { digital, dual, pattern, reverse, ice, duck, swell, trem, filter, lofi, dtape, dbucket };

// One expected P1 or P2 pill. The same value reads differently per machine: 0.5 on P1 is "3/4" in
// dual, "+QUARTA" in ice and "50" in digital.
struct ValueCase
{
    int machine;
    int knob;       // 4 = P1, 5 = P2
    // From 0 to 1. Named steps take the nearest entry: dual has nine ratios, so 0.625 x 8 = 5
    // gives "1:1". Plain numbers are the value x 100, and an exact half goes to the even
    // neighbour: 12.5 reads 12, but 37.5 reads 38.
    float value;
    const char* expected;
};

// P1 and P2 value pills over machines and values, including the exact
// boundaries the tables switch at and halves in the plain numbers.
const ValueCase valueCases[] = {
    { dual, 4, 0.0f, "1/4" },
    { dual, 4, 0.5f, "3/4" },
    { dual, 4, 0.625f, "1:1" },
    { dual, 4, 1.0f, "2x" },
    { dual, 4, 0.0625f, "1/3" },   // 8 v = 0.5 rounds away from zero
    { ice, 4, 0.0f, "-2 OTT" },
    { ice, 4, 0.5f, "+QUARTA" },
    { ice, 4, 0.4375f, "+QUARTA" }, // 3.5 goes up
    { ice, 4, 1.0f, "+2 OTT" },
    { pattern, 4, 0.0f, "SEDICESIMI" },
    { pattern, 4, 0.5f, "GALOPPO" }, // 3.5 goes up
    { pattern, 4, 1.0f, "SWING" },
    { digital, 4, 0.5f, "50" },
    { digital, 4, 0.125f, "12" },   // 12.5: halves to even
    { dtape, 4, 0.375f, "38" },     // 37.5
    { reverse, 4, 0.625f, "62" },   // 62.5
    { lofi, 4, 0.875f, "88" },      // 87.5
    { dual, 5, 0.0f, "SERIE" },
    { dual, 5, 0.0299f, "SERIE" },
    { dual, 5, 0.03f, "3" },
    { dual, 5, 0.5f, "50" },
    { dual, 5, 0.97f, "97" },
    { dual, 5, 0.9701f, "PARALLELO" },
    { filter, 5, 0.0f, "PASSA-BASSO" },
    { filter, 5, 0.3299f, "PASSA-BASSO" },
    { filter, 5, 0.33f, "PASSA-BANDA" },
    { filter, 5, 0.6699f, "PASSA-BANDA" },
    { filter, 5, 0.67f, "PASSA-ALTO" },
    { filter, 5, 1.0f, "PASSA-ALTO" },
    { trem, 5, 0.125f, "12" },
    { dbucket, 5, 0.625f, "62" },
    { filter, 4, 0.3f, "30" },
};
} // namespace

TEST (KnobText, PerMachineValuePills)
{
    CalvetraProcessor p;
    for (const auto& c : valueCases)
    {
        // Machine and value are both written for each row, because the processor still holds those
        // of the row before.
        automate (p, "mode", static_cast<float> (c.machine));
        automate (p, c.knob == 4 ? "p1" : "p2", c.value);
        EXPECT_EQ (kt::knobValue (p, c.knob), juce::String (c.expected))
            << cv::modeName (c.machine) << " knob " << c.knob << " at " << c.value;
    }
}

TEST (KnobText, NamesFollowTheMachineAndValuesStay)
{
    CalvetraProcessor p;
    automate (p, "p1", 0.5f);
    // The two nullptr entries stand for P1 and P2, whose names come from the machine; the choice
    // in the loop never reads them.
    const char* fixed[] = { "TIME", "REPEATS", "MIX", "FILTER", nullptr, nullptr, "GRIT",
                            "SPEED", "DEPTH", "SPREAD", "LOW CUT", "HIGH CUT", "IR MIX" };
    for (int m = 0; m < cv::numMachines; ++m)
    {
        automate (p, "mode", static_cast<float> (m));
        for (int i = 0; i < 13; ++i)
        {
            const juce::String expected = i == 4 ? cv::param1Name (m) : i == 5 ? cv::param2Name (m) : fixed[i];
            EXPECT_EQ (kt::knobName (p, i), expected) << m << " " << i;
        }
        // P1 was written once, before the loop, so a machine change that reset or rescaled it
        // would show here.
        EXPECT_FLOAT_EQ (raw (p, "p1"), 0.5f);
    }
    // Valid knobs are 0 to 12. The index on either side gives an empty name and an empty value
    // instead of reading past a table.
    EXPECT_EQ (kt::knobName (p, -1), "");
    EXPECT_EQ (kt::knobName (p, 13), "");
    EXPECT_EQ (kt::knobValue (p, -1), "");
    EXPECT_EQ (kt::knobValue (p, 13), "");
}

TEST (KnobText, MachineTables)
{
    const char* machines[] = { "DIGITAL", "DUAL", "PATTERN", "REVERSE", "ICE", "DUCK",
                               "SWELL", "TREM", "FILTER", "LO-FI", "DTAPE", "DBUCKET" };
    const char* p1[] = { "SMEAR", "TIME 2", "PATTERN", "SMOOTH", "INTERVAL", "SENS",
                         "RISE", "SHAPE", "RESO", "BITS", "WOW/FLUT", "BBD AGE" };
    const char* p2[] = { "MOD WAVE", "SER/PAR", "BOUNCE", "FWD MIX", "BLEND", "RELEASE",
                         "SENS", "STEREO", "TYPE", "RATE", "AGE", "BRIGHT" };
    // The loop below indexes these arrays up to cv::numMachines, so adding a machine stops the
    // build here until each list has its entry.
    static_assert (std::size (machines) == cv::numMachines && std::size (p1) == cv::numMachines && std::size (p2) == cv::numMachines);
    for (int m = 0; m < cv::numMachines; ++m)
    {
        EXPECT_STREQ (cv::modeName (m), machines[m]);
        EXPECT_STREQ (cv::param1Name (m), p1[m]);
        EXPECT_STREQ (cv::param2Name (m), p2[m]);
    }
    const char* ratios[] = { "1/4", "1/3", "1/2", "2/3", "3/4", "1:1", "4/3", "3/2", "2x" };
    const char* ice[] = { "-2 OTT", "-1 OTT", "-QUINTA", "-QUARTA", "+QUARTA", "+QUINTA", "+1 OTT", "OTT+QUINTA", "+2 OTT" };
    for (int k = 0; k <= 8; ++k)
    {
        // Eighths are exact in binary, so 8 v is exactly k and rounding plays no part: k = 2 gives
        // 0.25, hence "1/2" and "-QUINTA".
        const float v = static_cast<float> (k) / 8.0f;
        EXPECT_STREQ (cv::dualRatioName (v), ratios[k]);
        EXPECT_STREQ (cv::iceName (v), ice[k]);
    }
    // Outside the range (and NaN) the tables clamp instead of reading past their ends.
    EXPECT_STREQ (cv::modeName (-3), "DIGITAL");
    EXPECT_STREQ (cv::modeName (40), "DBUCKET");
    EXPECT_STREQ (cv::dualRatioName (-1.0f), "1/4");
    EXPECT_STREQ (cv::dualRatioName (7.0f), "2x");
    // NaN ends at the first entry here, unlike in cv::machineIndex, which turns it into machine
    // 10.
    EXPECT_STREQ (cv::iceName (std::numeric_limits<float>::quiet_NaN()), "-2 OTT");
    EXPECT_STREQ (cv::iceName (std::numeric_limits<float>::infinity()), "+2 OTT");
}

TEST (KnobText, OtherKnobsUseTheirParameterText)
{
    CalvetraProcessor p;
    // Fresh instance: the host texts of the defaults.
    const char* expected[] = { nullptr, "35%", "35%", "neutro", nullptr, nullptr, "10%",
                               "0.23 Hz", "20%", "STEREO 100%", "OFF", "OFF", "0%" };
    for (int i = 0; i < 13; ++i)
    {
        // TIME, P1 and P2 depend on the mode or the machine and have tests of their own.
        if (expected[i] == nullptr)
            continue;
        EXPECT_EQ (kt::knobValue (p, i), juce::String (expected[i])) << i;
    }

    // Values go in as the parameter's own units, not as 0 to 1: 1.1 is 110% and 150 is in hertz.
    automate (p, "repeats", 1.1f);
    automate (p, "lowcut", 150.0f);
    automate (p, "filter", 0.0f);
    EXPECT_EQ (kt::knobValue (p, 1), "110%");
    EXPECT_EQ (kt::knobValue (p, 10), "150 Hz");
    EXPECT_EQ (kt::knobValue (p, 3), "scuro 100");
}

TEST (KnobText, TimePillInNoteAndMs)
{
    // With sync on, time picks the nearest of 20 divisions: 11.5 / 19 is half-way and goes up to
    // index 12. With sync off, the expected figures follow 20 ms x 150^time: 0.5 gives 244.9,
    // shown as 245 ms, and 1.0 gives 3000, shown in seconds.
    struct Case { bool sync; float time; double bpm; const char* expected; };
    const Case cases[] = {
        { true, 11.0f / 19.0f, 120.0, "1/4  quarto" },
        { true, 0.0f, 120.0, "1/64  sessantaquattresimo" },
        { true, 1.0f, 90.0, "2/1  2 battute" },
        { true, 11.5f / 19.0f, 120.0, "1/2T  terzina di minime" },
        { false, 11.0f / 19.0f, 120.0, "364 ms" },
        { false, 0.5f, 120.0, "245 ms" },
        { false, 0.9f, 120.0, "1.82 s" },
        { false, 1.0f, 120.0, "3.00 s" },
    };
    CalvetraProcessor p;
    for (const auto& c : cases)
    {
        automate (p, "sync", c.sync ? 1.0f : 0.0f);
        automate (p, "time", c.time);
        plugintest::reportTempo (p, c.bpm);
        EXPECT_EQ (kt::knobValue (p, 0), juce::String (c.expected)) << c.time;
    }
}

TEST (KnobText, MixPillAndReadoutInSend)
{
    CalvetraProcessor p;
    automate (p, "mix", 0.6f);
    EXPECT_EQ (kt::knobValue (p, 2), "60%");
    // Knob -1 means none was touched, so the readout falls back to the mix whatever the two times
    // are.
    EXPECT_EQ (kt::readout (p, -1, 0, 123456), "MIX 60%");
    automate (p, "wet100", 1.0f);
    EXPECT_EQ (kt::knobValue (p, 2), "SEND");
    EXPECT_EQ (kt::readout (p, -1, 0, 123456), "SEND");
    // The mix itself is kept and comes back with INSERT.
    automate (p, "wet100", 0.0f);
    EXPECT_EQ (kt::readout (p, -1, 0, 123456), "MIX 60%");
}

TEST (KnobText, ReadoutHoldsTheTouchedKnobForFourSeconds)
{
    struct Case { int knob; juce::uint32 touch; juce::uint32 now; const char* expected; };
    // 256 ms before the 32-bit counter wraps. Adding 4000 gives 3744, a smaller number than the
    // touch time, yet the unsigned difference is still 4000; comparing the two instants directly
    // would drop the knob at once.
    constexpr juce::uint32 nearWrap = 0xffffff00u;
    const Case cases[] = {
        { -1, 1000, 1000, "MIX 35%" },
        { 1, 1000, 1000, "REPEATS 35%" },
        { 1, 1000, 5000, "REPEATS 35%" },            // 4000 ms after: still the knob
        { 1, 1000, 5001, "MIX 35%" },                // 4001 ms after: the mix again
        { 4, 1000, 3000, "WOW/FLUT 50" },
        { 12, 1000, 3000, "IR MIX 0%" },
        { 0, 1000, 3000, "TIME 1/4" },               // NOTE mode: just the label
        { 2, 1000, 3000, "MIX 35%" },
        { 9, nearWrap, nearWrap + 4000u, "SPREAD STEREO 100%" }, // counter wrapped
        { 9, nearWrap, nearWrap + 4001u, "MIX 35%" },
        { 13, 1000, 1000, "MIX 35%" },               // no such knob
    };
    CalvetraProcessor p;
    // The rows rely on the defaults of a fresh processor: DTAPE, hence "WOW/FLUT", NOTE mode and a
    // mix of 35%.
    for (const auto& c : cases)
        EXPECT_EQ (kt::readout (p, c.knob, c.touch, c.now), juce::String (c.expected)) << c.knob << " " << c.now - c.touch;

    // In MS mode the readout carries the same text as the pill, while in NOTE mode it leaves out
    // the Italian name.
    automate (p, "sync", 0.0f);
    EXPECT_EQ (kt::readout (p, 0, 10, 20), "TIME 364 ms");
}

TEST (KnobText, MachineFromARawModeValue)
{
    // The machine is the nearest index to the raw value, clamped: a host writing
    // any normalised value still selects a machine.
    CalvetraProcessor p;
    for (int m = 0; m < cv::numMachines; ++m)
    {
        // The host side works in 0 to 1, so machine m is written as m / 11.
        p.parameters().getParameter ("mode")->setValueNotifyingHost (static_cast<float> (m) / static_cast<float> (cv::numMachines - 1));
        EXPECT_EQ (kt::currentMachine (p), m);
    }
    p.parameters().getParameter ("mode")->setValueNotifyingHost (0.52f);  // 5.72 snaps to 6
    EXPECT_EQ (kt::currentMachine (p), 6);

    // The raw values themselves, as the audio path reads them too.
    const float inf = std::numeric_limits<float>::infinity();
    // Halves go up (5.5 is machine 6) and the infinities clamp to the ends. NaN has no nearest
    // index and gives 10, the machine a fresh processor starts with.
    const struct { float raw; int machine; } rows[] = {
        { -3.0f, 0 }, { 0.49f, 0 }, { 0.5f, 1 }, { 5.5f, 6 }, { 10.49f, 10 }, { 10.5f, 11 }, { 40.0f, 11 },
        { inf, 11 }, { -inf, 0 }, { std::numeric_limits<float>::quiet_NaN(), 10 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (cv::machineIndex (r.raw), r.machine) << r.raw;
}

TEST (KnobText, LabelsNameTheEntryTheEnginePlays)
{
    // The label picked from P1 and the engine's value picked from the same P1
    // are the same table entry, halves and out-of-range values included.
    const std::map<juce::String, float> ratioOf = { { "1/4", 0.25f }, { "1/3", 1.0f / 3.0f }, { "1/2", 0.5f },
                                                    { "2/3", 2.0f / 3.0f }, { "3/4", 0.75f }, { "1:1", 1.0f },
                                                    { "4/3", 4.0f / 3.0f }, { "3/2", 1.5f }, { "2x", 2.0f } };
    const std::map<juce::String, int> semisOf = { { "-2 OTT", -24 }, { "-1 OTT", -12 }, { "-QUINTA", -7 },
                                                  { "-QUARTA", -5 }, { "+QUARTA", 5 }, { "+QUINTA", 7 },
                                                  { "+1 OTT", 12 }, { "OTT+QUINTA", 19 }, { "+2 OTT", 24 } };
    std::vector<float> values = { -1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN() };
    for (int k = 0; k <= 16; ++k)
        values.push_back (static_cast<float> (k) / 16.0f);   // every half-way point of the nine steps
    // Fourteenths are not exact in float, so 7 v may fall just beside a half; what counts is that
    // label and engine fall on the same side.
    for (int k = 0; k <= 14; ++k)
        values.push_back (static_cast<float> (k) / 14.0f);   // and of PATTERN's eight
    for (int k = 0; k <= 1000; ++k)
        values.push_back (static_cast<float> (k) / 1000.0f);

    CalvetraProcessor p;
    automate (p, "mode", 2.0f);
    for (const float v : values)
    {
        // Compared exactly, as both sides should be the same table constant. A label absent from
        // the map makes at() throw, which also fails the test.
        EXPECT_EQ (ratioOf.at (cv::dualRatioName (v)), cv::dualRatio (v)) << v;
        EXPECT_EQ (semisOf.at (cv::iceName (v)), cv::iceSemis (v)) << v;
        // This check goes through the parameter, so it keeps to the parameter's range; NaN fails
        // both comparisons and is skipped too.
        if (v >= 0.0f && v <= 1.0f)
        {
            automate (p, "p1", v);
            // The engine's side reads the value back from the processor, so both sides start from
            // what was stored and not from v.
            EXPECT_EQ (kt::knobValue (p, 4), juce::String (cv::pattern (raw (p, "p1")).name)) << v;
        }
    }
}
