// INFINITE freezes both of DUAL's lines: the tone filter leaves line B's loop as it
// leaves line A's, so each line's content comes round unchanged, line A every
// delay and line B every ratio x delay.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;
constexpr size_t kBlock = 512;
constexpr float kUlps = 2.5e-7f; // a few ulps at 0.5

struct FreezeCase
{
    const char* name;
    float p1;        // TIME 2
    size_t periodA;  // samples: the 250 ms delay
    size_t periodB;  // samples: ratio x 250 ms
};

void PrintTo (const FreezeCase& c, std::ostream* os) { *os << c.name; }

class DualInfinite : public ::testing::TestWithParam<FreezeCase>
{
};

TEST_P (DualInfinite, BothLinesComeRoundUnchanged)
{
    const FreezeCase& c = GetParam();
    cv::EngineParams p;
    p.machine = cv::indexOf<cv::Dual>;
    p.delayMs = 250.0f;
    p.p1 = c.p1;
    p.p2 = 1.0f;      // parallel: line B takes the input and runs its own loop
    p.spread = 0.5f;  // full width: left hears only line A, right only line B
    p.depth = 0.0f;   // whole-sample reads, so a frozen loop repeats exactly
    p.filter = 0.1f;  // dark tone and full GRIT, which INFINITE must take out of the loops
    p.grit = 1.0f;
    p.repeats = 0.2f; // keeps the loops below the write limiters' 0.6

    // A 250 ms burst of noise at 0.25 from 0.2 s, INFINITE from the first block
    // from 0.5 s on (block 47, at 24064).
    const size_t n = 96000;
    const Stereo in = lcgNoise (n, 0.25f, 9600, 21600, 99u, -0.5f);
    const size_t frozenFrom = (24000 + kBlock - 1) / kBlock * kBlock;
    const Stereo out = render (freezeAt (p, frozenFrom), in, kRate, kBlock);

    // From 0.95 s both loops hold only frozen content (one full pass of each since 0.5 s).
    const size_t from = 45600;
    const size_t to = from + 3 * c.periodA;
    const auto later = [] (const std::vector<float>& x, size_t period) { return std::span<const float> (x).subspan (period); };
    // Left is line A's tap and right line B's, each rebuilt from mid and side, which
    // rounds by an ulp or two of the louder tap (below 0.5 here, ulp 3e-8).
    EXPECT_LT (maxDifference (later (out.l, c.periodA), out.l, from, to), kUlps);
    EXPECT_LT (maxDifference (later (out.r, c.periodB), out.r, from, to), kUlps);
    EXPECT_GT (peakAbs (out.l, from, to), 0.1f);
    EXPECT_GT (peakAbs (out.r, from, to), 0.05f);
}

INSTANTIATE_TEST_SUITE_P (
    Ratios, DualInfinite,
    ::testing::Values (FreezeCase { "Half", 0.25f, 12000, 6000 },        // index 2: ratio 0.5
                       FreezeCase { "ThreeQuarters", 0.5f, 12000, 9000 }), // index 4: ratio 0.75
    [] (const auto& row) { return std::string (row.param.name); });
} // namespace
