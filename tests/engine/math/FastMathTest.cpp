// The fast forms used in the loop stay within 1e-6 of the exact functions over
// every input the loop can give them; the Catmull-Rom read matches its formula.

#include "engine/EngineMath.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Runs the fast functions on swept or tabulated inputs and compares each result with a
// double-precision reference or a listed value. Scalar and cv::Vec4 forms get the same input side
// by side; a mirrored or shifted second lane shows up lanes that are swapped or mixed. The sweeps
// keep only the worst error and assert once at the end, while the table rows are asserted one by
// one. Rows reach the TEST_P bodies through GetParam, and the tests share no state, so they can
// run in any order.
struct Range
{
    const char* what;
    double from, to;
    // Intervals, not points: the sweep visits steps + 1 values, both ends included.
    int steps;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type; otherwise failures show raw bytes.
void PrintTo (const Range& r, std::ostream* os) { *os << r.what << " from " << r.from << " to " << r.to; }

// The loop feeds tanh with drive x line values (|x| <= 2.2 x 2 before the limiter),
// and the soft clips with anything up to 64 x 2 (sanitised input plus feedback);
// the output knee with (|x| - 0.891) / 0.109. The table spans all of it and beyond.
class TanhBound : public ::testing::TestWithParam<Range>
{
};

TEST_P (TanhBound, WithinOneMillionth)
{
    const auto r = GetParam();
    double worst = 0.0;
    for (int k = 0; k <= r.steps; ++k)
    {
        const float x = (float) (r.from + (r.to - r.from) * k / r.steps);
        // The reference takes the already rounded float, so rounding x itself does not count as an
        // error of fastTanh.
        const double exact = std::tanh ((double) x);
        worst = std::max (worst, std::fabs ((double) cv::fastTanh (x) - exact));
        const cv::Vec4 p = cv::fastTanh (cv::leftRight (x, -x));
        worst = std::max (worst, std::fabs ((double) p[0] - exact));
        // tanh is odd, so the lane fed -x should give -exact, and adding exact leaves just the
        // error.
        worst = std::max (worst, std::fabs ((double) p[1] + exact));
    }
    EXPECT_LT (worst, 1e-6) << r.what;
}

// GoogleTest requires unique row names, so two ranges must not share the same text in what.
INSTANTIATE_TEST_SUITE_P (Ranges, TanhBound,
                          ::testing::Values (Range { "near zero", -1e-3, 1e-3, 20000 },
                                             Range { "saturation", -5.0, 5.0, 400000 },
                                             Range { "soft clips", -140.0, 140.0, 400000 },
                                             Range { "huge", -1e30, 1e30, 1000 }),
                          [] (const ::testing::TestParamInfo<Range>& row) { return testsupport::namePart (row.param.what); });

// Clamping can swallow a NaN, depending on the order of the comparison; both forms must hand it
// on.
TEST (FastMath, TanhPassesNaN)
{
    EXPECT_TRUE (std::isnan (cv::fastTanh (std::nanf (""))));
    EXPECT_TRUE (std::isnan (cv::fastTanh (cv::splat (std::nanf (""))) [0]));
}

TEST (FastMath, SineOfTurnsWithinOneMillionth)
{
    // Phases in use: lfoPhase in [0, 1) plus up to 0.3 of a turn of stereo offset.
    double worst = 0.0;
    const int steps = 400000;
    for (int k = 0; k <= steps; ++k)
    {
        // Covers -0.5 to 2 turns in steps of 6.25e-6, so negative phases and several wraps are
        // included.
        const float x = (float) (-0.5 + 2.5 * k / steps);
        const double exact = std::sin (2.0 * M_PI * (double) x);
        worst = std::max (worst, std::fabs ((double) cv::sinTurns (x) - exact));
        const cv::Vec4 p = cv::sinTurns (cv::leftRight (x, x + 0.25f));
        worst = std::max (worst, std::fabs ((double) p[0] - exact));
        // The lane's x + 0.25f is rounded to float but this sum is done in double, so that
        // rounding also counts against the 1e-6.
        worst = std::max (worst, std::fabs ((double) p[1] - std::sin (2.0 * M_PI * ((double) x + 0.25))));
    }
    EXPECT_LT (worst, 1e-6);
}

struct ClipCase
{
    float in;
    float out;
};

void PrintTo (const ClipCase& c, std::ostream* os) { *os << c.in << " gives " << c.out; }

class SoftClip : public ::testing::TestWithParam<ClipCase>
{
};

// Above 1 the curve is 1 + tanh(|x| - 1) with the sign of x. It nears 2, and at 130 the float
// result rounds to 2 itself.
TEST_P (SoftClip, UnchangedInsideOneAndBelowTwoOutside)
{
    const auto c = GetParam();
    EXPECT_NEAR (cv::softClip (c.in), c.out, 1e-6f);
    EXPECT_NEAR (cv::softClip (cv::leftRight (c.in, -c.in))[0], c.out, 1e-6f);
    EXPECT_NEAR (cv::softClip (cv::leftRight (c.in, -c.in))[1], -c.out, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (Table, SoftClip,
                          ::testing::Values (ClipCase { 0.0f, 0.0f }, ClipCase { 0.5f, 0.5f }, ClipCase { 1.0f, 1.0f },
                                             ClipCase { -0.999f, -0.999f },
                                             ClipCase { 1.5f, 1.0f + 0.46211716f },   // 1 + tanh(0.5)
                                             ClipCase { 3.0f, 1.0f + 0.96402758f },   // 1 + tanh(2)
                                             ClipCase { 130.0f, 2.0f }, ClipCase { -1e20f, -2.0f }),
                          [] (const ::testing::TestParamInfo<ClipCase>& row) { return "In" + testsupport::namePart (row.param.in); });

struct ReadCase
{
    int writeIndex;
    float delay;
};

void PrintTo (const ReadCase& c, std::ostream* os) { *os << c.delay << " samples behind index " << c.writeIndex; }

class CatmullRom : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P (CatmullRom, MatchesTheFourPointFormulaAcrossTheWrap)
{
    // A line of 1000 samples holding a known non-polynomial signal.
    const int size = 1000;
    std::vector<float> line ((size_t) size);
    // On a straight ramp even a plain linear read would match; the curve and the jumps every 7
    // samples expose wrong weights or neighbours.
    for (int k = 0; k < size; ++k)
        line[(size_t) k] = std::sin (0.37f * (float) k) + 0.01f * (float) (k % 7);

    const auto c = GetParam();
    // With d from 3 to size - 4 the four points run from writeIndex + 3 round to writeIndex - 1 at
    // the extremes, so none is the sample at writeIndex.
    const double d = std::clamp ((double) c.delay, 3.0, (double) size - 4.0);
    double p = c.writeIndex - d;
    // Index 3 with delay 3.75 gives -0.75, which becomes 999.25: i = 999, t = 0.25, and y1 and y2
    // come from samples 0 and 1.
    if (p < 0)
        p += size;
    const int i = (int) p;
    const double t = p - i;
    // C++ % keeps the sign of a negative k, hence the second + size: -1 becomes 999.
    auto at = [&] (int k) { return (double) line[(size_t) ((k % size + size) % size)]; };
    const double ym1 = at (i - 1), y0 = at (i), y1 = at (i + 1), y2 = at (i + 2);
    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 0.5 * (y2 - ym1) + 1.5 * (y0 - y1);
    // Gives y0 at t = 0 and y1 at t = 1, so neighbouring segments join without a step.
    const double expected = ((c3 * t + c2) * t + c1) * t + y0;

    EXPECT_NEAR (cv::readLine (line.data(), size, c.writeIndex, c.delay), expected, 2e-6);
    const cv::Vec4 pair = cv::readLinePair (line.data(), line.data(), size, c.writeIndex, cv::leftRight (c.delay, c.delay));
    EXPECT_NEAR (pair[0], expected, 2e-6);
    EXPECT_NEAR (pair[1], expected, 2e-6);
}

INSTANTIATE_TEST_SUITE_P (Positions, CatmullRom,
                          ::testing::Values (ReadCase { 500, 100.0f }, ReadCase { 500, 100.25f }, ReadCase { 0, 3.0f },
                                             ReadCase { 2, 3.5f }, ReadCase { 3, 3.75f }, ReadCase { 999, 998.5f },
                                             ReadCase { 10, 0.0f },    // clamped to 3
                                             ReadCase { 10, 5000.0f }, // clamped to size - 4
                                             ReadCase { 4, 4.9f }, ReadCase { 1, 2.0f }),
                          [] (const ::testing::TestParamInfo<ReadCase>& row)
                          { return "Delay" + testsupport::namePart (row.param.delay) + "_At" + std::to_string (row.param.writeIndex); });

TEST (CatmullRom, NaNDelayStaysInsideTheLine)
{
    std::vector<float> line (64, 0.25f);
    // The weights add up to 1, so four samples of 0.25 give 0.25 for any finite fraction; a NaN
    // fraction would fail here.
    EXPECT_FLOAT_EQ (cv::readLine (line.data(), 64, 10, std::nanf ("")), 0.25f);
}
} // namespace
