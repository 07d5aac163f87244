// INFINITE freezes both of DUAL's lines: the tone filter leaves line B's loop as it
// leaves line A's, so each line's content comes round unchanged, line A every
// delay and line B every ratio x delay.

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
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

    // A 250 ms burst of noise at 0.25 from 0.2 s, INFINITE from 0.5 s.
    const size_t n = 96000;
    std::vector<float> inL (n, 0.0f), inR (n, 0.0f);
    std::uint32_t seed = 99u;
    for (size_t i = 9600; i < 21600; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        inL[i] = 0.25f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        inR[i] = -0.5f * inL[i];
    }
    std::vector<float> outL (n), outR (n);
    cv::Engine e;
    e.prepare (kRate, kBlock);
    for (size_t s0 = 0; s0 < n; s0 += kBlock)
    {
        p.infinite = s0 >= 24000;
        e.beginBlock (p);
        e.process (inL.data() + s0, inR.data() + s0, outL.data() + s0, outR.data() + s0, (int) std::min<size_t> (kBlock, n - s0));
    }

    // From 0.95 s both loops hold only frozen content (one full pass of each since 0.5 s).
    const size_t from = 45600;
    const size_t span = 3 * c.periodA;
    float worstA = 0.0f, worstB = 0.0f, peakL = 0.0f, peakR = 0.0f;
    for (size_t k = from; k < from + span; ++k)
    {
        worstA = std::max (worstA, std::fabs (outL[k + c.periodA] - outL[k]));
        worstB = std::max (worstB, std::fabs (outR[k + c.periodB] - outR[k]));
        peakL = std::max (peakL, std::fabs (outL[k]));
        peakR = std::max (peakR, std::fabs (outR[k]));
    }
    // Left is line A's tap and right line B's, each rebuilt from mid and side, which
    // rounds by an ulp or two of the louder tap (below 0.5 here, ulp 3e-8).
    EXPECT_LT (worstA, kUlps);
    EXPECT_LT (worstB, kUlps);
    EXPECT_GT (peakL, 0.1f);
    EXPECT_GT (peakR, 0.05f);
}

INSTANTIATE_TEST_SUITE_P (
    Ratios, DualInfinite,
    ::testing::Values (FreezeCase { "Half", 0.25f, 12000, 6000 },        // index 2: ratio 0.5
                       FreezeCase { "ThreeQuarters", 0.5f, 12000, 9000 }), // index 4: ratio 0.75
    [] (const auto& row) { return std::string (row.param.name); });
} // namespace
