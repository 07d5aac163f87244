// The DUAL ratio and PATTERN rhythm tables, looked up from the P1 knob.

#include "shared/MachineNames.h"
#include "shared/MachineTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
struct RatioCase
{
    float p1;
    float ratio;
};

TEST (DualRatioTable, PicksTheNearestOfNineSteps)
{
    const RatioCase cases[] = {
        { 0.0f, 0.25f }, { 0.0624f, 0.25f }, { 0.0625f, 0.33333334f }, // a half step rounds up
        { 0.125f, 0.33333334f }, { 0.25f, 0.5f }, { 0.375f, 0.6666667f }, { 0.5f, 0.75f },
        { 0.625f, 1.0f }, { 0.75f, 1.3333334f }, { 0.875f, 1.5f }, { 1.0f, 2.0f },
        { -0.5f, 0.25f }, { 3.0f, 2.0f }, // out of range: the ends
        { std::numeric_limits<float>::quiet_NaN(), 0.25f },
        { std::numeric_limits<float>::infinity(), 2.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cv::dualRatio (c.p1), c.ratio) << "p1 " << c.p1;
}

struct PatternCase
{
    float p1;
    const char* name;
    int count;
    float times[6];
    float gains[6];
};

TEST (PatternTable, RowsEndOnTheFullDelay)
{
    const PatternCase cases[] = {
        { 0.0f, "SEDICESIMI", 4, { 0.25f, 0.5f, 0.75f, 1.0f }, { 0.7f, 0.8f, 0.9f, 1.0f } },
        { 1.0f / 7.0f, "TERZINE", 3, { 1.0f / 3.0f, 2.0f / 3.0f, 1.0f }, { 0.8f, 0.9f, 1.0f } },
        { 2.0f / 7.0f, "3-3-2", 3, { 0.375f, 0.75f, 1.0f }, { 1.0f, 0.85f, 0.9f } },
        { 3.0f / 7.0f, "SALTO", 3, { 0.25f, 0.75f, 1.0f }, { 0.9f, 0.75f, 1.0f } },
        { 0.5f, "GALOPPO", 3, { 0.5f, 0.75f, 1.0f }, { 0.9f, 0.7f, 1.0f } }, // 3.5 rounds up
        { 5.0f / 7.0f, "PUNTATI", 5, { 0.1875f, 0.375f, 0.5625f, 0.75f, 1.0f }, { 0.6f, 0.7f, 0.8f, 0.9f, 1.0f } },
        { 6.0f / 7.0f, "ACCELERA", 4, { 0.125f, 0.25f, 0.5f, 1.0f }, { 0.6f, 0.75f, 0.9f, 1.0f } },
        { 1.0f, "SWING", 4, { 0.5f, 0.625f, 0.875f, 1.0f }, { 1.0f, 0.6f, 0.8f, 1.0f } },
        { 2.0f, "SWING", 4, { 0.5f, 0.625f, 0.875f, 1.0f }, { 1.0f, 0.6f, 0.8f, 1.0f } },
        { std::numeric_limits<float>::quiet_NaN(), "SEDICESIMI", 4, { 0.25f, 0.5f, 0.75f, 1.0f }, { 0.7f, 0.8f, 0.9f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        const cv::PatternRow& row = cv::pattern (c.p1);
        EXPECT_EQ (std::string (row.name), c.name) << "p1 " << c.p1;
        ASSERT_EQ (row.count, c.count) << c.name;
        for (int k = 0; k < 6; ++k)
        {
            // Entries beyond the count are 0 in the table as in the expectation.
            EXPECT_EQ (row.time[k], c.times[k]) << c.name << " tap " << k;
            EXPECT_EQ (row.gain[k], c.gains[k]) << c.name << " tap " << k;
        }
    }
}

// The editor labels TIME 2 from the same P1 the engine reads: at every value,
// the exact half steps included, the label names the ratio the engine uses.
TEST (MachineTables, EditorLabelsMatchTheEngine)
{
    const char* labels[9] = { "1/4", "1/3", "1/2", "2/3", "3/4", "1:1", "4/3", "3/2", "2x" };
    const float ratios[9] = { 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f, 2.0f };
    for (int step = 0; step <= 4096; ++step)
    {
        const float v = (float) step / 4096.0f;
        const std::string label = cv::dualRatioName (v);
        int k = 0;
        while (k < 9 && label != labels[k])
            ++k;
        ASSERT_LT (k, 9) << label;
        EXPECT_EQ (cv::dualRatio (v), ratios[k]) << "p1 " << v;
    }
}
} // namespace
