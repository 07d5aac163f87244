// calvetra-render end to end: the built executable run as a user runs it.
#include "host/FreshInstanceTable.h"
#include "host/HostRig.h"
#include "shared/MachineNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

namespace
{
using namespace hosttest;

// Runs calvetra-render with these arguments, stdout and stderr kept apart.
Run render (const juce::StringArray& args) { return runProgram (CALVETRA_RENDER_EXE, args); }

// "index<TAB>name<TAB>text" lines of --info.
juce::StringArray parameterLines (const juce::String& text)
{
    juce::StringArray p;
    // Only lines with exactly three tab-separated fields count, so plain lines such as "Format:
    // VST3" drop out.
    for (const auto& l : lines (text))
        if (juce::StringArray::fromTokens (l, "\t", {}).size() == 3)
            p.add (l);
    return p;
}

TEST (RenderTool, InfoOnTheDefaultPluginListsFreshTextsInHostOrder)
{
    // This test's home has no ~/.vst3: the default is the bundle of the build tree.
    const auto r = render ({ "--info" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (r.err.isEmpty()) << r.err;

    const auto all = lines (r.out);
    EXPECT_TRUE (all.contains ("Name: QV-Calvetra")) << r.out;
    EXPECT_TRUE (all.contains ("Version: 1.0.3")) << r.out;
    EXPECT_TRUE (all.contains ("Category: Fx|Delay")) << r.out;
    EXPECT_TRUE (all.contains ("Vendor: QV Studio")) << r.out;
    EXPECT_TRUE (all.contains ("Format: VST3")) << r.out;

    const auto params = parameterLines (r.out);
    // The plug-in's 18 parameters at indices 0 to 17, then Bypass as the last one at 18.
    ASSERT_EQ (params.size(), 19) << r.out;
    // The whole line is compared, so a changed index, name or default text fails here. The text
    // goes through fromUTF8 because juce::String's plain char constructor is meant for ASCII only.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ (params[i], juce::String (i) + "\t" + freshParameters[i].name + "\t" + juce::String::fromUTF8 (freshParameters[i].text));
    EXPECT_EQ (params[18], "18\tBypass\tOff");
}

TEST (RenderTool, InfoOnTheInstalledLv2ByUri)
{
    // The tool finds an LV2 by URI among the installed ones, so the bundle has to be in place
    // before the render runs.
    installLv2();
    const auto r = render ({ "--plugin", CALVETRA_LV2_URI, "--info" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (lines (r.out).contains ("Format: LV2")) << r.out;
    EXPECT_TRUE (lines (r.out).contains ("Name: QV-Calvetra")) << r.out;

    juce::StringArray names;
    for (const auto& l : parameterLines (r.out))
        names.add (juce::StringArray::fromTokens (l, "\t", {})[1]);
    // Unlike the VST3 test, this one checks the count and looks names up without their positions,
    // so the LV2 may list its parameters in another order.
    EXPECT_EQ (names.size(), 19) << r.out;
    for (const auto& fresh : freshParameters)
        EXPECT_TRUE (names.contains (fresh.name)) << fresh.name;
    // The choice shows its label; every number shows the default in its units.
    EXPECT_TRUE (parameterLines (r.out).joinIntoString ("\n").contains ("\tMachine\tDTAPE")) << r.out;
}

// --values lists a stepped parameter's texts as a host offers them, in order,
// from the VST3 and from the installed LV2.
TEST (RenderTool, ValuesOfSteppedParametersFromBothFormats)
{
    installLv2();
    // The empty string stands for the default plug-in: no --plugin is passed and the tool picks
    // the VST3 itself.
    for (const char* plugin : { "", CALVETRA_LV2_URI })
    {
        SCOPED_TRACE (*plugin == 0 ? "VST3" : plugin);
        juce::StringArray pluginArgs;
        if (*plugin != 0)
            pluginArgs.addArray ({ "--plugin", plugin });

        auto args = pluginArgs;
        args.addArray ({ "--values", "machine" });
        const auto machines = render (args);
        ASSERT_EQ (machines.exitCode, 0) << machines.err;
        juce::StringArray expected;
        for (int m = 0; m < cv::numMachines; ++m)
            expected.add (cv::modeName (m));
        // Comparing whole lists checks the order too, and fails on a missing or surplus line.
        EXPECT_EQ (lines (machines.out), expected) << machines.out;

        // Starts again from pluginArgs so that the earlier "--values machine" is not carried into
        // this run.
        args = pluginArgs;
        args.addArray ({ "--values", "Sync" });
        EXPECT_EQ (lines (render (args).out), juce::StringArray ({ "Off", "On" }));
    }
}

// One render and the shape its file must have. For a generated signal expectedSeconds is --seconds
// plus the tail: 1 + 0.5 = 1.5, or 0.25 + 12 = 12.25 when the plug-in's own tail is used.
struct RenderCase
{
    const char* what;
    std::vector<const char*> args;  // besides --out and --settle 0
    double expectedSeconds;         // source + tail
    int channels;
    double sampleRate;              // Hz
    int bits;
};

// The case as its test is named (by what it is, so the name stays the same from run to run).
void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.what; }

class RenderToFile : public ::testing::TestWithParam<RenderCase> {};

TEST_P (RenderToFile, LengthFormatAndReportedLevels)
{
    const auto& c = GetParam();
    const auto out = freshFolder ("render-tests").getChildFile ("out.wav");
    juce::StringArray args { "--out", out.getFullPathName(), "--settle", "0" };
    for (auto* a : c.args)
        args.add (a);
    const auto r = render (args);
    ASSERT_EQ (r.exitCode, 0) << c.what << ": " << r.err;

    const auto reader = wavReader (out);
    ASSERT_NE (reader, nullptr) << c.what;
    // Exact to the sample: 12.25 s at 44100 Hz is 540225 frames. llround keeps a product that
    // lands a hair below a whole number from being cut to one frame less.
    EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (std::llround (c.expectedSeconds * c.sampleRate))) << c.what;
    EXPECT_EQ (static_cast<int> (reader->numChannels), c.channels) << c.what;
    EXPECT_EQ (reader->sampleRate, c.sampleRate) << c.what;
    EXPECT_EQ (static_cast<int> (reader->bitsPerSample), c.bits) << c.what;
    // 32-bit files are expected as float and 24-bit ones as integer samples.
    EXPECT_EQ (reader->usesFloatingPointData, c.bits == 32) << c.what;

    juce::AudioBuffer<float> audio (c.channels, static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    // One peak/RMS line per channel; the printed peak is the file's (to the
    // six decimals printed, plus 24-bit quantisation).
    int levelLines = 0;
    // levelLines counts the "channel" lines and is also the index of the channel each one is
    // compared with, so the lines must come in channel order.
    for (const auto& l : lines (r.out))
    {
        if (! l.startsWith ("channel "))
            continue;
        // Checked before the index is used: a surplus line would otherwise read a channel the
        // buffer does not have.
        ASSERT_LT (levelLines, c.channels) << r.out;
        ASSERT_TRUE (l.contains ("peak ") && l.contains ("RMS ")) << l;
        // getDoubleValue reads the number at the start of what follows "peak " and stops at the
        // first character that is not part of it.
        const double printed = l.fromFirstOccurrenceOf ("peak ", false, false).getDoubleValue();
        // Rounding to six decimals moves the value by at most 5e-7 and a 24-bit step is about
        // 1.2e-7, so 2e-6 covers both with some room.
        EXPECT_NEAR (printed, testsupport::peakAbs (channel (audio, levelLines)), 2e-6) << l;
        ++levelLines;
    }
    // Catches too few lines; the assertion in the loop catches too many.
    EXPECT_EQ (levelLines, c.channels) << r.out;
    EXPECT_TRUE (r.out.contains ("x real time")) << r.out;
}

// Options a case leaves out test the defaults: without --rate, --channels and --bits the file must
// be 48 kHz, stereo and 32-bit float, and without --tail it gets the 12 s.
INSTANTIATE_TEST_SUITE_P (
    Table, RenderToFile,
    ::testing::Values (
        RenderCase { "impulse, stereo float, explicit tail", { "--signal", "impulse", "--seconds", "1", "--tail", "0.5" }, 1.5, 2, 48000.0, 32 },
        RenderCase { "impulse, mono 24-bit at 44.1 kHz, the plug-in's 12 s tail", { "--signal", "impulse", "--seconds", "0.25", "--channels", "1", "--rate", "44100", "--bits", "24" }, 12.25, 1, 44100.0, 24 },
        RenderCase { "clicks at 90 BPM in odd blocks, no tail", { "--signal", "clicks", "--bpm", "90", "--seconds", "2", "--tail", "0", "--block", "100" }, 2.0, 2, 48000.0, 32 }));

TEST (RenderTool, SetsParametersByNameInAnyCase)
{
    // Names are given in mixed case and values in several forms: a choice label, a number with its
    // unit, and a bare number.
    const auto r = render ({ "--info", "--set", "mAcHiNe=LO-FI", "--set", "low cut=150", "--set", "SYNC=Off",
                             "--set", "time=245 ms", "--set", "Repeats=50%", "--set", "send (SOLO effetto)=On" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto params = parameterLines (r.out);
    ASSERT_EQ (params.size(), 19);

    struct Row { int index; const char* line; };
    // The output keeps the plug-in's own spelling whatever was typed: "mAcHiNe" comes back as
    // "Machine". A bare "150" comes back as "150 Hz", and "245 ms" gains its note name. The index
    // is the place in host order, as in the default listing.
    for (const auto& row : { Row { 0, "0\tMachine\tLO-FI" }, Row { 1, "1\tTime\t1/8. ottavo puntato / 245 ms" },
                             Row { 2, "2\tRepeats\t50%" }, Row { 12, "12\tSync\tOff" },
                             Row { 13, "13\tSend (solo effetto)\tOn" }, Row { 15, "15\tLow Cut\t150 Hz" } })
        EXPECT_EQ (params[row.index], juce::String (row.line));
}

TEST (RenderTool, SavedStateRestoresInALaterRun)
{
    const auto dir = freshFolder ("render-tests");
    const auto state = dir.getChildFile ("sound.state");
    const auto first = render ({ "--signal", "impulse", "--seconds", "0.1", "--tail", "0", "--settle", "0",
                                 "--set", "Machine=DIGITAL", "--set", "Mix=80%",
                                 "--out", dir.getChildFile ("a.wav").getFullPathName(), "--save-state", state.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    ASSERT_TRUE (state.existsAsFile());

    // A separate process, so nothing but the state file can carry the settings over.
    const auto second = render ({ "--state", state.getFullPathName(), "--info" });
    ASSERT_EQ (second.exitCode, 0) << second.err;
    const auto params = parameterLines (second.out);
    ASSERT_EQ (params.size(), 19);
    // DIGITAL is not the fresh value, which is DTAPE, so a state that was quietly ignored would
    // show here.
    EXPECT_EQ (params[0], "0\tMachine\tDIGITAL");
    EXPECT_EQ (params[3], "3\tMix\t80%");
}

// A command line the tool must refuse, with a fragment its single stderr line has to contain.
struct ErrorCase
{
    const char* what;
    std::vector<const char*> args;   // "{dir}" stands for the test's own folder
    const char* stderrHas;
};

// The case as its test is named (by what it is, so the name stays the same from run to run).
void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.what; }

class RenderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P (RenderErrors, OneLineAndNonZeroExit)
{
    const auto& c = GetParam();
    // Each case gets the full set of files below, whichever it names, so a new row in the table
    // can use any of them. The folder must be fresh, since mkfifo fails when the name already
    // exists.
    const auto dir = freshFolder ("render-tests");
    dir.getChildFile ("notaudio.wav").replaceWithText ("these are not samples\n");
    dir.getChildFile ("fake.vst3").createDirectory();
    dir.getChildFile ("fake.vst3/readme.txt").replaceWithText ("empty bundle\n");
    dir.getChildFile ("afile").replaceWithText ("x");
    juce::MemoryBlock noise (300);
    // The fixed seed gives the same 300 bytes on every run, so a failure can be repeated.
    juce::Random rng (300);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char> (rng.nextInt (256));
    dir.getChildFile ("random.state").replaceWithData (noise.getData(), noise.getSize());
    juce::MemoryBlock other; // another plug-in's block in the same wrapping
    // The wrapping is valid, so this file gets past the check that stops random.state and is
    // refused with a different message, as a state the plug-in does not take.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER"), other);
    dir.getChildFile ("other.state").replaceWithData (other.getData(), other.getSize());
    // Nothing ever opens the writing end, so a tool that simply opened this for reading would wait
    // for ever. The refusal has to come before such an open.
    ASSERT_EQ (mkfifo (dir.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0644), 0);

    juce::StringArray args;
    // The table is built before any test's folder exists, so paths are filled in here.
    for (auto* a : c.args)
        args.add (juce::String (a).replace ("{dir}", dir.getFullPathName()));
    const auto r = render (args);

    EXPECT_NE (r.exitCode, 0) << c.what;
    // 127 is the code for a program that could not be started. It is non-zero as well, so without
    // this line the check above would pass with no tool run at all.
    EXPECT_EQ (r.exitCode == 127, false) << "could not start " << CALVETRA_RENDER_EXE;
    EXPECT_EQ (lines (r.err).size(), 1) << c.what << ":\n" << r.err;
    EXPECT_TRUE (r.err.contains (c.stderrHas)) << c.what << ": " << r.err;
    EXPECT_TRUE (r.out.isEmpty()) << c.what << ": " << r.out;
    EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << c.what;
}

// Near neighbours must get different messages: none.vst3 does not exist and is "not found", while
// fake.vst3 exists but is "not a loadable VST3". The last two rows also require the refusal to
// list the texts the parameter does take.
INSTANTIATE_TEST_SUITE_P (
    Table, RenderErrors,
    ::testing::Values (
        ErrorCase { "missing plug-in", { "--plugin", "{dir}/none.vst3", "--info" }, "not found" },
        ErrorCase { "unloadable plug-in", { "--plugin", "{dir}/fake.vst3", "--info" }, "not a loadable VST3" },
        ErrorCase { "LV2 URI not installed", { "--plugin", "https://qvstudio.it/plugins/none", "--info" }, "no installed LV2" },
        ErrorCase { "unknown parameter", { "--set", "Feedback=0.5", "--info" }, "no parameter named 'Feedback'" },
        ErrorCase { "values of an unknown parameter", { "--values", "Feedback" }, "no parameter named 'Feedback'" },
        ErrorCase { "values of a continuous parameter", { "--values", "Time" }, "has no list of values" },
        ErrorCase { "text the parameter does not take", { "--set", "Machine=neutro", "--info" }, "does not take 'neutro'" },
        ErrorCase { "unreadable input", { "--in", "{dir}/notaudio.wav", "--out", "{dir}/out.wav" }, "cannot read input" },
        ErrorCase { "missing input", { "--in", "{dir}/missing.wav", "--out", "{dir}/out.wav" }, "no such file" },
        ErrorCase { "output under a file", { "--signal", "impulse", "--out", "{dir}/afile/out.wav" }, "cannot write" },
        ErrorCase { "output is a folder", { "--signal", "impulse", "--out", "{dir}" }, "is a folder" },
        ErrorCase { "unknown signal", { "--signal", "hum", "--out", "{dir}/out.wav" }, "unknown signal 'hum'" },
        ErrorCase { "bad number", { "--signal", "tone", "--seconds", "abc", "--out", "{dir}/out.wav" }, "--seconds takes a number" },
        ErrorCase { "unknown option", { "--frobnicate" }, "unknown option '--frobnicate'" },
        ErrorCase { "random bytes as state", { "--state", "{dir}/random.state", "--info" }, "--state takes a host state saved by --save-state" },
        ErrorCase { "another plug-in's block as state", { "--state", "{dir}/other.state", "--info" }, "not a state QV-Calvetra takes" },
        ErrorCase { "a FIFO as state", { "--state", "{dir}/pipe", "--info" }, "not a regular file" },
        ErrorCase { "a FIFO as input", { "--in", "{dir}/pipe", "--out", "{dir}/out.wav" }, "not a regular file" },
        ErrorCase { "a choice text that is none", { "--set", "Machine=bogus", "--info" }, "does not take 'bogus'; it takes DIGITAL, DUAL, PATTERN" },
        ErrorCase { "a switch text that is none", { "--set", "Sync=maybe", "--info" }, "does not take 'maybe'; it takes Off, On" }));

TEST (RenderTool, StateTakesEachFormAUserHasInEitherFormat)
{
    installLv2();
    const auto dir = freshFolder ("render-tests");
    // Saves one host state per format, both with Machine=DUCK. DUCK is not the fresh value, so
    // finding it again later proves that the state was applied.
    for (const auto* plugin : { "", CALVETRA_LV2_URI })
    {
        juce::StringArray args { "--signal", "impulse", "--seconds", "0.1", "--tail", "0", "--settle", "0", "--set", "Machine=DUCK",
                                 "--out", dir.getChildFile ("a.wav").getFullPathName(),
                                 "--save-state", dir.getChildFile (*plugin ? "lv2.state" : "vst3.state").getFullPathName() };
        if (*plugin)
            args.addArray ({ "--plugin", plugin });
        const auto r = render (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
    }
    // The plug-in's block inside the VST3 host state written by --save-state.
    juce::MemoryBlock saved;
    ASSERT_TRUE (dir.getChildFile ("vst3.state").loadFileAsData (saved));
    const auto block = pluginBlockIn (saved);
    // Stops here when no real block was found, since block.state and the sound file are both built
    // from it.
    ASSERT_GT (block.getSize(), 9u);
    dir.getChildFile ("block.state").replaceWithData (block.getData(), block.getSize());
    // The sound file is made by hand from the same block, so it must restore the same sound.
    // toBase64Encoding writes JUCE's own form, with the byte count and a dot in front, which
    // ordinary Base64 readers do not take.
    juce::XmlElement sound ("QVSUONO");
    sound.setAttribute ("plugin", "QV-Calvetra");
    sound.setAttribute ("name", "Anatra");
    sound.addTextElement (block.toBase64Encoding());
    ASSERT_TRUE (sound.writeTo (dir.getChildFile ("Anatra.qvsuono")));

    struct Case
    {
        const char* plugin; // empty: the default VST3
        const char* file;
    };
    // Not every pairing is run: the VST3 is given all four files, including the state saved from
    // the LV2, and the LV2 is given its own state and the sound file.
    for (const auto& c : { Case { "", "vst3.state" }, Case { "", "block.state" }, Case { "", "Anatra.qvsuono" }, Case { "", "lv2.state" },
                           Case { CALVETRA_LV2_URI, "lv2.state" }, Case { CALVETRA_LV2_URI, "Anatra.qvsuono" } })
    {
        SCOPED_TRACE (juce::String (*c.plugin ? "LV2 " : "VST3 ") + c.file);
        juce::StringArray args { "--state", dir.getChildFile (c.file).getFullPathName(), "--info" };
        if (*c.plugin)
            args.addArray ({ "--plugin", c.plugin });
        const auto r = render (args);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (parameterLines (r.out).joinIntoString ("\n").contains ("\tMachine\tDUCK")) << r.out;
    }
}

// The WAV in these bytes: channels and frames, or -1 when they are no WAV.
std::pair<int, juce::int64> wavShape (const juce::MemoryBlock& bytes)
{
    // The stream does not copy the bytes but reads them in place, so they must outlive the reader.
    // Here they do, as the reader ends with this function.
    const auto reader = wavReader (std::make_unique<juce::MemoryInputStream> (bytes, false));
    if (reader == nullptr)
        return { -1, -1 };
    return { static_cast<int> (reader->numChannels), reader->lengthInSamples };
}

// A FIFO (standing in for any device) is written through, never replaced by a file.
TEST (RenderTool, OutToAFifoIsWrittenThroughIt)
{
    const auto fifo = freshFolder ("render-tests").getChildFile ("wav.fifo");
    const auto path = fifo.getFullPathName().toStdString();
    ASSERT_EQ (mkfifo (path.c_str(), 0644), 0);
    // Opened before the render starts, so neither side waits to open, and held
    // open for writing too, so the reader sees the end only once the render has ended.
    const int reader = open (path.c_str(), O_RDONLY | O_NONBLOCK);
    // The order of the two opens matters: a non-blocking open for writing fails on a FIFO that
    // nobody has open for reading.
    const int holder = open (path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);
    ASSERT_GE (holder, 0);
    // Clears O_NONBLOCK again. Otherwise a read that finds the FIFO empty would return -1 at once
    // and end the drain loop before the render had written anything.
    ASSERT_EQ (fcntl (reader, F_SETFL, 0), 0);
    juce::MemoryBlock received;
    // The FIFO must be emptied while the render runs. The WAV holds 24000 frames of two 4-byte
    // samples, 192000 bytes, more than a pipe holds by default on Linux, so without this thread
    // the tool would block in its write and render would not return.
    std::thread drain ([&] {
        char chunk[65536];
        for (ssize_t n; (n = read (reader, chunk, sizeof (chunk))) > 0;)
            received.append (chunk, static_cast<size_t> (n));
    });

    const auto r = render ({ "--signal", "impulse", "--seconds", "0.5", "--tail", "0", "--settle", "0", "--out", fifo.getFullPathName() });
    // Closing the last writer lets read return 0 and the thread finish, so joining before this
    // would hang. received may be looked at only after the join, as the thread appends to it until
    // then.
    close (holder);
    drain.join();
    close (reader);

    EXPECT_EQ (r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ (stat (path.c_str(), &st), 0);
    // Still a FIFO after the run: a tool that wrote a temporary file and renamed it over the path
    // would leave a regular file.
    EXPECT_TRUE (S_ISFIFO (st.st_mode));
    // Two channels and 0.5 s at the default 48 kHz, which is 24000 frames.
    EXPECT_EQ (wavShape (received), std::make_pair (2, juce::int64 { 24000 }));
}

// A link to the tool's own stdout (as /dev/stdout is): the WAV goes there whole
// and the printed figures go to stderr; the link stays.
TEST (RenderTool, OutToItsOwnStdoutSendsTheFiguresToStderr)
{
    const auto link = freshFolder ("render-tests").getChildFile ("stdout");
    // /proc/self is resolved by the process that opens the path, so inside the tool this link
    // means the tool's stdout and not that of the test.
    ASSERT_EQ (symlink ("/proc/self/fd/1", link.getFullPathName().toRawUTF8()), 0);
    const auto r = render ({ "--signal", "impulse", "--seconds", "0.25", "--tail", "0", "--settle", "0", "--out", link.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (link.isSymbolicLink());
    // Checked on the raw bytes, since a WAV is not text: 0.25 s at 48 kHz is 12000 frames. Figures
    // printed to stdout would be mixed in with them.
    EXPECT_EQ (wavShape (r.outBytes), std::make_pair (2, juce::int64 { 12000 }));
    EXPECT_TRUE (r.err.contains ("channel L: peak ")) << r.err;
}
} // namespace
