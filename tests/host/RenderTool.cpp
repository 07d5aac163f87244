// calvetra-render end to end: the built executable run as a user runs it.
#include "host/FreshInstanceTable.h"
#include "host/HostSupport.h"
#include "shared/MachineNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace
{
using namespace hosttest;

// One finished run of the tool. The exit code stays at -1 when the fork fails or the process ends
// by a signal, so a crash can't be taken for a success.
struct Run
{
    int exitCode = -1;
    juce::String out, err;
};

// Runs calvetra-render with these arguments, stdout and stderr kept apart.
Run render (const juce::StringArray& args)
{
    // The temporary name is used as a folder of its own for each run, holding two plain files.
    // Files take any amount of output, whereas a full pipe would block the child while the parent
    // sits in waitpid.
    const auto dir = juce::File::createTempFile ("run");
    dir.createDirectory();
    const auto outFile = dir.getChildFile ("stdout"), errFile = dir.getChildFile ("stderr");

    // These strings own the text that the raw pointers refer to. The list has to be complete
    // before a pointer is taken, because a later push_back could move the strings and leave the
    // pointers dangling.
    std::vector<std::string> argv { CALVETRA_RENDER_EXE };
    for (const auto& a : args)
        argv.push_back (a.toStdString());
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back (a.data());
    // execv finds the end of the argument list by this null pointer.
    raw.push_back (nullptr);

    Run r;
    const pid_t pid = fork();
    if (pid == 0)
    {
        // From here to execv the code runs in the child, so replacing its stdout and stderr leaves
        // the test process's own streams alone.
        const int o = open (outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (o, STDOUT_FILENO);
        dup2 (e, STDERR_FILENO);
        execv (raw[0], raw.data());
        // Reached only when execv fails, as it doesn't return on success. 127 is the shell's code
        // for a command that could not be run, and RenderErrors looks for it. _exit skips the exit
        // handlers and stream buffers copied from the test process, which would otherwise run or
        // print twice.
        _exit (127);
    }
    int status = 0;
    // Waiting for the child to end comes before reading the files, so both are complete by then.
    // WEXITSTATUS means something only after a normal exit, hence the WIFEXITED test first.
    if (pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status))
        r.exitCode = WEXITSTATUS (status);
    r.out = outFile.loadFileAsString();
    r.err = errFile.loadFileAsString();
    dir.deleteRecursively();
    return r;
}

// A fresh folder under this test's home for each call.
juce::File workDir()
{
    auto d = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("render-tests").getNonexistentChildFile ("case", {});
    d.createDirectory();
    return d;
}

// Blank lines are dropped, so a trailing newline doesn't count as a line and the size can be
// compared directly with the number of messages.
juce::StringArray lines (const juce::String& text)
{
    juce::StringArray l;
    l.addLines (text);
    l.removeEmptyStrings();
    return l;
}

// "index<TAB>name<TAB>text" lines of --info.
juce::StringArray parameterLines (const juce::String& text)
{
    juce::StringArray p;
    // A line counts as a parameter when tabs split it into exactly three fields, which leaves out
    // headers such as "Name: ...". No quote characters are given, so a quotation mark in a text
    // doesn't hide a tab.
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
    // Stops the test here, so that a list of the wrong length gives one failure with the full
    // output instead of a mismatch for each row.
    ASSERT_EQ (params.size(), 19) << r.out;
    // The table's position is the host index, so this checks order as well as name and text.
    // Bypass is the nineteenth entry and is checked apart, after the loop.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ (params[i], juce::String (i) + "\t" + freshParameters[i].name + "\t" + juce::String::fromUTF8 (freshParameters[i].text));
    EXPECT_EQ (params[18], "18\tBypass\tOff");
}

TEST (RenderTool, InfoOnTheInstalledLv2ByUri)
{
    // The bundle has to be in place before the tool starts, since the child process inherits HOME
    // and looks the URI up among the installed plug-ins.
    installLv2();
    const auto r = render ({ "--plugin", CALVETRA_LV2_URI, "--info" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_TRUE (lines (r.out).contains ("Format: LV2")) << r.out;
    EXPECT_TRUE (lines (r.out).contains ("Name: QV-Calvetra")) << r.out;

    // Names are looked up anywhere in the list, so unlike the VST3 test this one doesn't fix the
    // order of the LV2 parameters.
    juce::StringArray names;
    for (const auto& l : parameterLines (r.out))
        names.add (juce::StringArray::fromTokens (l, "\t", {})[1]);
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
    for (const char* plugin : { "", CALVETRA_LV2_URI })
    {
        SCOPED_TRACE (*plugin == 0 ? "VST3" : plugin);
        juce::StringArray pluginArgs;
        if (*plugin != 0)
            pluginArgs.addArray ({ "--plugin", plugin });

        // Both calls start from a copy, so the arguments of the first query don't leak into the
        // second.
        auto args = pluginArgs;
        args.addArray ({ "--values", "machine" });
        const auto machines = render (args);
        ASSERT_EQ (machines.exitCode, 0) << machines.err;
        // The expected list is built in machine index order, and comparing whole arrays makes a
        // missing, extra or swapped label fail.
        juce::StringArray expected;
        for (int m = 0; m < cv::numMachines; ++m)
            expected.add (cv::modeName (m));
        EXPECT_EQ (lines (machines.out), expected) << machines.out;

        args = pluginArgs;
        args.addArray ({ "--values", "Sync" });
        EXPECT_EQ (lines (render (args).out), juce::StringArray ({ "Off", "On" }));
    }
}

// One row of the render table. Options a row leaves out test the tool's defaults: stereo, 48000 Hz
// and 32-bit float.
struct RenderCase
{
    const char* what;
    std::vector<const char*> args;  // besides --out and --settle 0
    // With no --tail among the arguments the plug-in's own tail is added, so 0.25 s of source
    // becomes 12.25 s.
    double expectedSeconds;         // source + tail
    int channels;
    double sampleRate;              // Hz
    int bits;
};

class RenderToFile : public ::testing::TestWithParam<RenderCase> {};

TEST_P (RenderToFile, LengthFormatAndReportedLevels)
{
    const auto& c = GetParam();
    const auto out = workDir().getChildFile ("out.wav");
    juce::StringArray args { "--out", out.getFullPathName(), "--settle", "0" };
    for (auto* a : c.args)
        args.add (a);
    const auto r = render (args);
    ASSERT_EQ (r.exitCode, 0) << c.what << ": " << r.err;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
    ASSERT_NE (reader, nullptr) << c.what;
    // Length in samples is seconds times rate, for example 12.25 * 44100 = 540225. Rounding keeps
    // a product that lands just under a whole number from losing a sample.
    EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (std::llround (c.expectedSeconds * c.sampleRate))) << c.what;
    EXPECT_EQ (static_cast<int> (reader->numChannels), c.channels) << c.what;
    EXPECT_EQ (reader->sampleRate, c.sampleRate) << c.what;
    EXPECT_EQ (static_cast<int> (reader->bitsPerSample), c.bits) << c.what;
    // In this table 32 bits means floating point and 24 bits means integer samples.
    EXPECT_EQ (reader->usesFloatingPointData, c.bits == 32) << c.what;

    juce::AudioBuffer<float> audio (c.channels, static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    // One peak/RMS line per channel; the printed peak is the file's (to the
    // six decimals printed, plus 24-bit quantisation).
    int levelLines = 0;
    for (const auto& l : lines (r.out))
    {
        if (! l.startsWith ("channel "))
            continue;
        // levelLines is also the channel index used below, so a surplus line must end the test
        // before getMagnitude is asked for a channel the buffer lacks.
        ASSERT_LT (levelLines, c.channels) << r.out;
        ASSERT_TRUE (l.contains ("peak ") && l.contains ("RMS ")) << l;
        const double printed = l.fromFirstOccurrenceOf ("peak ", false, false).getDoubleValue();
        // Rounding to six decimals can be off by 0.5e-6 and a 24-bit step is about 0.12e-6, so
        // 2e-6 covers both with some room.
        EXPECT_NEAR (printed, audio.getMagnitude (levelLines, 0, audio.getNumSamples()), 2e-6) << l;
        ++levelLines;
    }
    // Catches too few lines, which the check inside the loop can't see.
    EXPECT_EQ (levelLines, c.channels) << r.out;
    EXPECT_TRUE (r.out.contains ("x real time")) << r.out;
}

INSTANTIATE_TEST_SUITE_P (
    Table, RenderToFile,
    ::testing::Values (
        RenderCase { "impulse, stereo float, explicit tail", { "--signal", "impulse", "--seconds", "1", "--tail", "0.5" }, 1.5, 2, 48000.0, 32 },
        RenderCase { "impulse, mono 24-bit at 44.1 kHz, the plug-in's 12 s tail", { "--signal", "impulse", "--seconds", "0.25", "--channels", "1", "--rate", "44100", "--bits", "24" }, 12.25, 1, 44100.0, 24 },
        RenderCase { "clicks at 90 BPM in odd blocks, no tail", { "--signal", "clicks", "--bpm", "90", "--seconds", "2", "--tail", "0", "--block", "100" }, 2.0, 2, 48000.0, 32 }));

TEST (RenderTool, SetsParametersByNameInAnyCase)
{
    // The settings take effect before --info prints, so a single run shows both. The listing keeps
    // the plug-in's own spelling of a name, whatever case was typed.
    const auto r = render ({ "--info", "--set", "mAcHiNe=LO-FI", "--set", "low cut=150", "--set", "SYNC=Off",
                             "--set", "time=245 ms", "--set", "Repeats=50%", "--set", "send (SOLO effetto)=On" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto params = parameterLines (r.out);
    ASSERT_EQ (params.size(), 19);

    struct Row { int index; const char* line; };
    // One row for each setting above. The text read back may hold more than the text given: "245
    // ms" returns with a note value in front of it.
    for (const auto& row : { Row { 0, "0\tMachine\tLO-FI" }, Row { 1, "1\tTime\t1/8. ottavo puntato / 245 ms" },
                             Row { 2, "2\tRepeats\t50%" }, Row { 12, "12\tSync\tOff" },
                             Row { 13, "13\tSend (solo effetto)\tOn" }, Row { 15, "15\tLow Cut\t150 Hz" } })
        EXPECT_EQ (params[row.index], juce::String (row.line));
}

// Two separate processes share nothing but the state file, so the values seen in the second run
// must have come from it. DIGITAL differs from the fresh instance's DTAPE, so a state that was
// ignored would show.
TEST (RenderTool, SavedStateRestoresInALaterRun)
{
    const auto dir = workDir();
    const auto state = dir.getChildFile ("sound.state");
    const auto first = render ({ "--signal", "impulse", "--seconds", "0.1", "--tail", "0", "--settle", "0",
                                 "--set", "Machine=DIGITAL", "--set", "Mix=80%",
                                 "--out", dir.getChildFile ("a.wav").getFullPathName(), "--save-state", state.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.err;
    ASSERT_TRUE (state.existsAsFile());

    const auto second = render ({ "--state", state.getFullPathName(), "--info" });
    ASSERT_EQ (second.exitCode, 0) << second.err;
    const auto params = parameterLines (second.out);
    ASSERT_EQ (params.size(), 19);
    EXPECT_EQ (params[0], "0\tMachine\tDIGITAL");
    EXPECT_EQ (params[3], "3\tMix\t80%");
}

// One failing command line and a fragment its message must contain. Fragments with quotes also
// check that the message repeats the user's own wording.
struct ErrorCase
{
    const char* what;
    std::vector<const char*> args;   // "{dir}" stands for the test's own folder
    const char* stderrHas;
};

class RenderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P (RenderErrors, OneLineAndNonZeroExit)
{
    const auto& c = GetParam();
    const auto dir = workDir();
    // Makes the bad inputs the rows refer to: text under an audio file name, a .vst3 folder with
    // no plug-in in it, and a plain file where a row needs a folder. none.vst3 and missing.wav are
    // deliberately not created.
    dir.getChildFile ("notaudio.wav").replaceWithText ("these are not samples\n");
    dir.getChildFile ("fake.vst3").createDirectory();
    dir.getChildFile ("fake.vst3/readme.txt").replaceWithText ("empty bundle\n");
    dir.getChildFile ("afile").replaceWithText ("x");

    juce::StringArray args;
    // The rows are built when the tests are registered, before this folder exists, so its path can
    // only be filled in here.
    for (auto* a : c.args)
        args.add (juce::String (a).replace ("{dir}", dir.getFullPathName()));
    const auto r = render (args);

    EXPECT_NE (r.exitCode, 0) << c.what;
    // 127 would satisfy the non-zero check above although the tool never ran, so it is ruled out
    // separately.
    EXPECT_EQ (r.exitCode == 127, false) << "could not start " << CALVETRA_RENDER_EXE;
    EXPECT_EQ (lines (r.err).size(), 1) << c.what << ":\n" << r.err;
    EXPECT_TRUE (r.err.contains (c.stderrHas)) << c.what << ": " << r.err;
    // A failing run must print nothing on stdout, so a script reading --info or --values never
    // gets half a listing.
    EXPECT_TRUE (r.out.isEmpty()) << c.what << ": " << r.out;
    // A refused render must not leave an output file behind, not even an empty one.
    EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << c.what;
}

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
        ErrorCase { "unknown option", { "--frobnicate" }, "unknown option '--frobnicate'" }));
} // namespace
