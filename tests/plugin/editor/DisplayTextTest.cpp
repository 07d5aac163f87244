/*
 * Checks the texts the editor displays by composing them straight from a processor's state, with
 * no editor opened. The delay and tempo formatters are tested alone on plain numbers. The other
 * tests change parameters, tempo or the impulse response on a real processor, then compose the
 * texts and compare them with literal strings. A composed set does not follow later changes, so
 * each check after a change composes again.
 */
#include "EditorRig.h"

#include "editor/DisplayText.h"
#include "editor/KnobText.h"
#include "shared/MachineNames.h"

using namespace editorrig;
namespace dt = cv::display;

namespace
{
dt::Texts composeUntouched (const CalvetraProcessor& p, const juce::String& sound = {})
{
    // The -1 means that no knob has been touched, as in a newly opened editor, so the readout
    // falls back to the mix.
    return dt::compose (p, sound, cv::knobtext::readout (p, -1, 0, 0));
}
} // namespace

TEST (DisplayText, DelayAndTempoTexts)
{
    struct Case { float ms; const char* expected; };
    const Case cases[] = {
        { 500.0f, "500 ms" },
        { 999.4f, "999 ms" },
        { 999.6f, "1000 ms" },   // still below a second: rounded milliseconds
        { 1000.0f, "1.00 s" },
        { 1250.0f, "1.25 s" },
        { 8000.0f, "8.00 s" },
        { 9.375f, "9 ms" },
        { 62.5f, "62 ms" },      // halves to even
        { 187.5f, "188 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (dt::delayText (c.ms), juce::String (c.expected)) << c.ms;

    EXPECT_EQ (dt::tempoText (120.0), "120 BPM");
    EXPECT_EQ (dt::tempoText (99.6), "100 BPM");
    // Ties go to the even number here too: rounding halves up would give 11.
    EXPECT_EQ (dt::tempoText (10.5), "10 BPM");
}

TEST (DisplayText, WorkedExampleNoteModeAt120)
{
    // Fresh instance: DTAPE, NOTE, 1/4, on, not frozen, no sound, nothing touched.
    CalvetraProcessor p;
    const auto t = composeUntouched (p);
    EXPECT_EQ (t.soundName, "QV-CALVETRA");
    EXPECT_EQ (t.status, "DTAPE   500 ms   120 BPM");
    EXPECT_EQ (t.readout, "MIX 35%");
    EXPECT_EQ (t.soundSection, "SUONO  -  DTAPE");
    EXPECT_EQ (t.timeLine, "500 ms  a 120 BPM");
    EXPECT_EQ (t.irLine, "IR: ");   // nothing loaded yet: the prefix alone
}

TEST (DisplayText, StatesOfTheDisplayLine)
{
    struct Case
    {
        const char* what;
        // Index passed as the plain value of "mode" and to cv::modeName, so 10 must give DTAPE in
        // both.
        int machine;
        bool sync;
        // With sync on, this picks a note length in steps of 1/19: 11/19 at 120 BPM gives 500 ms.
        // With sync off, the same 11/19 gives 364 ms whatever the tempo.
        float time;
        double bpm;
        bool on;
        bool infinite;
        // Empty falls back to QV-CALVETRA; any other name is expected in capitals.
        const char* sound;
        const char* status;
        const char* timeLine;
        const char* soundName;
    };
    const Case cases[] = {
        { "bypass", 10, true, 11.0f / 19.0f, 120.0, false, false, "", "DTAPE   500 ms   120 BPM   BYPASS", "500 ms  a 120 BPM", "QV-CALVETRA" },
        { "frozen", 4, true, 11.0f / 19.0f, 120.0, true, true, "", "ICE   500 ms   120 BPM   INF", "500 ms  a 120 BPM", "QV-CALVETRA" },
        { "off and frozen", 0, true, 8.0f / 19.0f, 100.0, false, true, "", "DIGITAL   300 ms   100 BPM   BYPASS   INF", "300 ms  a 100 BPM", "QV-CALVETRA" },
        { "MS mode", 1, false, 11.0f / 19.0f, 120.0, true, false, "", "DUAL   364 ms", "364 ms", "QV-CALVETRA" },
        { "MS mode, long", 11, false, 0.9f, 120.0, true, false, "", "DBUCKET   1.82 s", "1.82 s", "QV-CALVETRA" },
        { "one second", 10, true, 14.0f / 19.0f, 120.0, true, false, "", "DTAPE   1.00 s   120 BPM", "1.00 s  a 120 BPM", "QV-CALVETRA" },
        // 1/2 at 120000 / 999.6 BPM is 999.6 ms: below a second, rounds to 1000 ms.
        { "just below a second", 10, true, 14.0f / 19.0f, 120000.0 / 999.6, true, false, "", "DTAPE   1000 ms   120 BPM", "1000 ms  a 120 BPM", "QV-CALVETRA" },
        { "sound name", 7, false, 0.5f, 120.0, true, false, "Eco lungo", "TREM   245 ms", "245 ms", "ECO LUNGO" },
        { "accented name", 2, false, 0.5f, 120.0, true, false, "citta' notte", "PATTERN   245 ms", "245 ms", "CITTA' NOTTE" },
    };
    // One processor serves all rows, so each row must write all five parameters and the tempo, or
    // it would inherit values from the row before.
    CalvetraProcessor p;
    for (const auto& c : cases)
    {
        automate (p, "mode", static_cast<float> (c.machine));
        automate (p, "sync", c.sync ? 1.0f : 0.0f);
        automate (p, "time", c.time);
        automate (p, "on", c.on ? 1.0f : 0.0f);
        automate (p, "infinite", c.infinite ? 1.0f : 0.0f);
        // Reported in MS mode as well, where the expected texts leave the tempo out.
        plugintest::reportTempo (p, c.bpm);
        const auto t = composeUntouched (p, c.sound);
        EXPECT_EQ (t.status, juce::String (c.status)) << c.what;
        EXPECT_EQ (t.timeLine, juce::String (c.timeLine)) << c.what;
        EXPECT_EQ (t.soundName, juce::String (c.soundName)) << c.what;
        // The section title carries the machine alone, without BYPASS or INF even when the status
        // has them.
        EXPECT_EQ (t.soundSection, "SUONO  -  " + juce::String (cv::modeName (c.machine))) << c.what;
    }
}

TEST (DisplayText, SendModeReadout)
{
    CalvetraProcessor p;
    automate (p, "wet100", 1.0f);
    EXPECT_EQ (composeUntouched (p).readout, "SEND");
}

TEST (DisplayText, IrLineShowsTheLoadersName)
{
    CalvetraProcessor p;
    // Returns once the loader has published the name, so the line can be checked at once.
    setIrName (p, "Cattedrale");
    EXPECT_EQ (composeUntouched (p).irLine, "IR: Cattedrale");

    // A file that cannot be read, through the real loader: its status text follows "IR: ".
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("nessuna-ir-qui.wav");
    // A file left under this name could be read and would defeat the failure wanted here.
    missing.deleteFile();
    p.irLoader.request (missing.getFullPathName());
    // The request finishes in the background, so the line is polled. It still holds the earlier
    // response's name at first, and only the error text ends the wait early.
    const bool failed = testsupport::waitFor ([&] { return composeUntouched (p).irLine == "IR: IR non leggibile"; });
    EXPECT_TRUE (failed) << composeUntouched (p).irLine;
}
