// Which build of the machine loop a prepared engine takes: AVX2 where the CPU
// has it, the baseline build while the process holds engines to it (as the
// benchmark's --isa baseline does), and AVX2 again once the hold is let go.

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
bool preparedWithAvx2()
{
    auto engine = std::make_unique<cv::Engine>();
    engine->prepare (48000.0, 64);
    return engine->avx2;
}

TEST (LoopBuild, HeldToBaselineWhileAskedThenTheCpusOwnChoice)
{
    const bool cpu = cv::cpuHasAvx2();
    EXPECT_EQ (preparedWithAvx2(), cpu);

    cv::holdToBaselineBuild (true);
    EXPECT_FALSE (cv::cpuHasAvx2());
    EXPECT_FALSE (preparedWithAvx2());

    cv::holdToBaselineBuild (false);
    EXPECT_EQ (cv::cpuHasAvx2(), cpu);
    EXPECT_EQ (preparedWithAvx2(), cpu);
}
} // namespace
