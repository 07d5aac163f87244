// calvetra-bench in-process, run as a user runs it: --isa picks the machine
// loop's build, and given twice it prints both builds side by side for every
// machine. What it prints is checked, never how fast anything is.
#include "host/HostRig.h"
#include "shared/MachineNames.h"

#include <gtest/gtest.h>

namespace
{
using namespace hosttest;

// Starts the bench executable through runProgram and judges it by exit code, stdout and stderr
// alone. One test asks for both builds of each machine and checks the order and shape of the
// lines; a parameterised suite feeds bad command lines and expects exit code 2, a telling message
// and an empty stdout. The refusals run on any CPU, while the first test asks hasAvx2 and skips
// itself without it.
bool hasAvx2()
{
    return juce::SystemStats::hasAVX2();
}

TEST (BenchTool, BothBuildsSideBySideForEveryMachine)
{
    if (! hasAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the baseline build can run";
    juce::StringArray args { "-s", "1", "-b", "64", "--isa", "baseline", "--isa", "avx2" };
    for (int m = 0; m < cv::numMachines; ++m)
        args.add (cv::modeName (m));
    const auto run = runProgram (CALVETRA_BENCH_EXE, args);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto got = lines (run.out);
    ASSERT_EQ (got.size(), 2 * cv::numMachines) << run.out;
    for (int m = 0; m < cv::numMachines; ++m)
        for (int k = 0; k < 2; ++k)
        {
            const auto& line = got[2 * m + k];
            SCOPED_TRACE (line);
            EXPECT_TRUE (line.startsWith (juce::String (cv::modeName (m)) + " block=64 ns_per_frame="));
            EXPECT_TRUE (line.endsWith (k == 0 ? " isa=baseline" : " isa=avx2"));
        }
}

struct RefusedCase
{
    const char* what;
    juce::StringArray args;
    const char* message; // part of what stderr says
};

void PrintTo (const RefusedCase& c, std::ostream* os) { *os << c.what; }

class BenchRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P (BenchRefuses, WithAMessageAndNothingMeasured)
{
    const auto& c = GetParam();
    const auto run = runProgram (CALVETRA_BENCH_EXE, c.args);
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.err.contains (c.message)) << run.err;
    EXPECT_TRUE (run.out.isEmpty()) << run.out;
}

// gtest takes only letters, digits and underscores in a test name, so the lambda turns "unknown
// build" into unknown_build.
INSTANTIATE_TEST_SUITE_P (Cases, BenchRefuses,
                          ::testing::Values (RefusedCase { "unknown build", { "--isa", "sse9", "DIGITAL" }, "--isa takes avx2 or baseline, not 'sse9'" },
                                             RefusedCase { "no build given", { "DIGITAL", "--isa" }, "missing the value of '--isa'" },
                                             RefusedCase { "unknown case", { "--isa", "baseline", "DIGITALE" }, "no case named 'DIGITALE'" },
                                             RefusedCase { "bad seconds", { "-s", "0", "DIGITAL" }, "-s takes a whole number" }),
                          [] (const auto& param) { return juce::String (param.param.what).replaceCharacter (' ', '_').toStdString(); });
} // namespace
