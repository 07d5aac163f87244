// The console tools' command lines: --help answers, and what a tool does not
// know is refused before it makes or writes anything.
#include "host/HostRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using hosttest::runProgram;

// Runs each console tool twice in an empty folder of its own, once with --help and once with an
// option that does not exist, then checks exit codes, both output streams and that the folder is
// still empty. A table of Tool entries drives this, so a new tool needs only a new row. A second
// test looks for the state forms in the render tool's help.
struct Tool
{
    const char* name;
    const char* program; // empty when the tool is not built
    const char* mode = nullptr; // an argument before the options, choosing a mode
};

TEST (ToolCommandLines, HelpAnswersAndUnknownOptionsAreRefusedWritingNothing)
{
    const std::vector<Tool> tools { { "calvetra-render", CALVETRA_RENDER_EXE }, { "calvetra-snapshot", CALVETRA_SNAPSHOT_EXE },
                                    { "calvetra-echoplot", CALVETRA_ECHOPLOT_EXE }, { "calvetra-bench", CALVETRA_BENCH_EXE },
                                    { "calvetra-soak", CALVETRA_SOAK_EXE }, { "calvetra-factory", CALVETRA_FACTORY_EXE },
                                    { "calvetra-presets", CALVETRA_PRESETS_EXE },
                                    { "calvetra-bench --peers", CALVETRA_BENCH_EXE, "--peers" } };
    for (const auto& tool : tools)
    {
        SCOPED_TRACE (tool.name);
        ASSERT_STRNE (tool.program, "");
        // getNonexistentChildFile picks an unused name, so files from an earlier run cannot upset
        // the count at the end.
        const auto cwd = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("tool-runs").getNonexistentChildFile (tool.name, {});
        ASSERT_TRUE (cwd.createDirectory());

        // The mode has to come first, giving "--peers --help", so that the mode's own option
        // handling is what answers.
        auto withMode = [&] (const char* option) {
            return tool.mode != nullptr ? juce::StringArray { tool.mode, option } : juce::StringArray { option };
        };
        const auto help = runProgram (tool.program, withMode ("--help"), cwd);
        EXPECT_EQ (help.exitCode, 0) << help.err;
        // For a row with a mode the name includes it, so the usage line must begin "usage:
        // calvetra-bench --peers".
        EXPECT_TRUE (help.out.startsWith (juce::String ("usage: ") + tool.name)) << help.out;
        EXPECT_TRUE (help.err.isEmpty()) << help.err;

        const auto unknown = runProgram (tool.program, withMode ("--frobnicate"), cwd);
        EXPECT_EQ (unknown.exitCode, 2);
        EXPECT_TRUE (unknown.err.contains ("unknown option '--frobnicate'")) << unknown.err;
        EXPECT_TRUE (unknown.out.isEmpty()) << unknown.out;

        // Counted after both runs, so it covers the help as well as the refusal; hidden files are
        // left out.
        EXPECT_EQ (cwd.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
    }
}

TEST (ToolCommandLines, RenderHelpNamesTheStateForms)
{
    const auto help = runProgram (CALVETRA_RENDER_EXE, { "--help" });
    ASSERT_EQ (help.exitCode, 0);
    for (const char* form : { "--state FILE", "host state saved by --save-state", "the plug-in's own state block", "sound file (.qvsuono)" })
        EXPECT_TRUE (help.out.contains (form)) << form << "\n" << help.out;
}
} // namespace
