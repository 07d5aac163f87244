#include "ir/BuiltinIr.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Coefficients are compared exactly: the cookbook formulas in double precision
// leave no room for a different rounding.
struct CoefficientCase
{
    const char* what;
    cv::IrBiquad section;
    double b0, b1, b2, a1, a2;
};

TEST (BuiltinIr, TapeHeadSectionCoefficients)
{
    const CoefficientCase cases[] = {
        { "peaking 90 Hz, Q 1.0, +4 dB", cv::IrBiquad::peaking (90.0, 1.0, 4.0),
          1.0027238952121493, -1.9905476938327522, 0.9879619419722858, -1.9905476938327522, 0.990685837184435 },
        { "peaking 3000 Hz, Q 1.5, -2 dB", cv::IrBiquad::peaking (3000.0, 1.5, -2.0),
          0.9742487096992225, -1.6164089814294156, 0.7753397642825502, -1.6164089814294156, 0.7495884739817725 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.section.b0, c.b0);
        EXPECT_EQ (c.section.b1, c.b1);
        EXPECT_EQ (c.section.b2, c.b2);
        EXPECT_EQ (c.section.a1, c.a1);
        EXPECT_EQ (c.section.a2, c.a2);
    }
}

struct ShapeCase
{
    int n;
    const char* name;
    size_t length;        // samples at 48 kHz
    bool identicalSides;  // right channel a copy of the left
};

const ShapeCase kShapes[] = {
    { 0, "Testina a nastro", 2880, true },
    { 1, "Molla", 105600, false },
    { 2, "Telefono", 2400, true },
    { 3, "Radio AM", 2400, true },
    { 4, "Altoparlante 8 pollici", 3840, true },
    { 5, "Megafono", 2880, true },
    { 6, "Stanza", 29040, false },
    { 7, "Cattedrale", 264000, false },
};

TEST (BuiltinIr, NamesLengthsAndSides)
{
    for (const auto& c : kShapes)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (std::string (cv::builtinIrName (c.n)), c.name);
        const auto ir = cv::makeBuiltinIr (c.n);
        EXPECT_EQ (ir.left.size(), c.length);
        EXPECT_EQ (ir.right.size(), c.length);
        EXPECT_EQ (ir.left == ir.right, c.identicalSides);
        EXPECT_TRUE (std::all_of (ir.left.begin(), ir.left.end(), [] (float x) { return std::isfinite (x); }));
        EXPECT_TRUE (std::all_of (ir.right.begin(), ir.right.end(), [] (float x) { return std::isfinite (x); }));
    }
}

TEST (BuiltinIr, NameIndexIsClamped)
{
    const std::pair<int, const char*> cases[] = {
        { -1, "Testina a nastro" }, { INT_MIN, "Testina a nastro" }, { 8, "Cattedrale" }, { 9, "Cattedrale" }, { INT_MAX, "Cattedrale" },
    };
    for (const auto& [n, name] : cases)
        EXPECT_EQ (std::string (cv::builtinIrName (n)), name) << n;
}

TEST (BuiltinIr, OtherNumbersGiveAUnitImpulse)
{
    for (int n : { -1, 8, 9, 1000, INT_MIN, INT_MAX })
    {
        const auto ir = cv::makeBuiltinIr (n);
        EXPECT_EQ (ir.left, std::vector<float> { 1.0f }) << n;
        EXPECT_EQ (ir.right, std::vector<float> { 1.0f }) << n;
    }
}

// Sample 0 of a filter chain is the product of the sections' b0, each stage
// rounded to float; the figures are the shortest decimals of those floats.
TEST (BuiltinIr, FirstSampleOfEachFilterChain)
{
    const std::pair<int, float> cases[] = {
        { 0, 0.16980848f }, { 2, 0.0010975244f }, { 3, 0.00049069937f }, { 4, 0.091829896f }, { 5, 0.002289394f },
    };
    for (const auto& [n, first] : cases)
    {
        const auto ir = cv::makeBuiltinIr (n);
        EXPECT_EQ (ir.left[0], first) << cv::builtinIrName (n);
    }
}

TEST (BuiltinIr, RoomAndCathedralPreDelay)
{
    const std::pair<int, size_t> cases[] = { { 6, 192 }, { 7, 1200 } };
    for (const auto& [n, preDelay] : cases)
    {
        SCOPED_TRACE (cv::builtinIrName (n));
        const auto ir = cv::makeBuiltinIr (n);
        for (const auto* side : { &ir.left, &ir.right })
        {
            // The pre-delay, then the first noise sample, silent under a fade of 0.
            for (size_t k = 0; k <= preDelay; ++k)
                ASSERT_EQ ((*side)[k], 0.0f) << "sample " << k;
            EXPECT_NE ((*side)[preDelay + 1], 0.0f);
        }
    }
}

// Decay of the noise responses: 10 ms windows at 0.1 s and half a decay time
// later differ by 30 dB (60 dB per decay time); the noise moves the window
// levels by a few dB.
TEST (BuiltinIr, RoomAndCathedralDecayBySixtyDecibelsPerDecayTime)
{
    const std::pair<int, double> cases[] = { { 6, 0.55 }, { 7, 5.0 } };
    for (const auto& [n, decaySeconds] : cases)
    {
        SCOPED_TRACE (cv::builtinIrName (n));
        const auto ir = cv::makeBuiltinIr (n);
        const auto rmsAt = [&] (size_t start, size_t len) { return testsupport::rms (ir.left, start, start + len); };
        const size_t window = 480;
        const auto early = rmsAt (static_cast<size_t> (0.1 * 48000.0), window);
        const auto t1 = 0.1 + decaySeconds * 0.5;
        const auto later = rmsAt (static_cast<size_t> (t1 * 48000.0), window);
        const double dropDb = 20.0 * std::log10 (early / later);
        EXPECT_NEAR (dropDb, 60.0 * (t1 - 0.1) / decaySeconds, 4.0);
    }
}

TEST (BuiltinIr, SameNumberSameSamples)
{
    for (const auto& c : kShapes)
    {
        const auto a = cv::makeBuiltinIr (c.n);
        const auto b = cv::makeBuiltinIr (c.n);
        EXPECT_EQ (a.left, b.left) << c.name;
        EXPECT_EQ (a.right, b.right) << c.name;
    }
}

// The two sides of the spring run the same network with different loop
// lengths, so they agree sample for sample until the shorter loop (left, 1584
// samples) brings the impulse back; the returning pass starts far below the
// float resolution of the first pass's tail and shows within a few samples.
TEST (BuiltinIr, SpringSidesSplitWhenTheLeftLoopReturns)
{
    const auto ir = cv::makeBuiltinIr (1);
    const auto split = std::mismatch (ir.left.begin(), ir.left.end(), ir.right.begin()).first - ir.left.begin();
    EXPECT_GE (split, cv::kSpringLoopLeft);
    EXPECT_LE (split, cv::kSpringLoopLeft + 8);
}

// Each pass comes back one loop length after the one before: after the first
// pass has died away a burst starts soon after k x 1584 samples (left) and
// k x 1780 samples (right). The allpass chain and the low-pass spread every
// pass a little further (about 45 samples more each time), the same way on
// both sides, so the bursts of pass k on the two sides are k x 196 samples
// apart. Each pass is quieter than the
// one before (loop gain 0.78, low-pass).
TEST (BuiltinIr, SpringReturnsEveryLoopLength)
{
    const auto ir = cv::makeBuiltinIr (1);
    const auto peakIn = [] (const std::vector<float>& x, int from, int to)
    {
        return testsupport::peakAbs (x, static_cast<size_t> (from), static_cast<size_t> (to));
    };
    // First sample from 'from' on above 2 % of the pass's peak.
    const auto onsetOf = [&] (const std::vector<float>& x, int start)
    {
        const float threshold = 0.02f * peakIn (x, start, start + 600);
        int k = start - 200;
        while (std::abs (x[static_cast<size_t> (k)]) < threshold)
            ++k;
        return k;
    };

    float previousLeft = peakIn (ir.left, 0, cv::kSpringLoopLeft);
    float previousRight = peakIn (ir.right, 0, cv::kSpringLoopRight);
    for (int pass = 1; pass <= 3; ++pass)
    {
        SCOPED_TRACE ("pass " + std::to_string (pass));
        const int left = onsetOf (ir.left, pass * cv::kSpringLoopLeft);
        const int right = onsetOf (ir.right, pass * cv::kSpringLoopRight);
        EXPECT_GE (left, pass * cv::kSpringLoopLeft);
        EXPECT_LE (left, pass * cv::kSpringLoopLeft + 70 * pass);
        EXPECT_GE (right, pass * cv::kSpringLoopRight);
        EXPECT_LE (right, pass * cv::kSpringLoopRight + 70 * pass);
        EXPECT_NEAR (right - left, pass * (cv::kSpringLoopRight - cv::kSpringLoopLeft), 1);

        const float peakLeft = peakIn (ir.left, pass * cv::kSpringLoopLeft, pass * cv::kSpringLoopLeft + 600);
        const float peakRight = peakIn (ir.right, pass * cv::kSpringLoopRight, pass * cv::kSpringLoopRight + 600);
        EXPECT_LT (peakLeft, 0.78f * previousLeft);
        EXPECT_LT (peakRight, 0.78f * previousRight);
        previousLeft = peakLeft;
        previousRight = peakRight;
    }
}
} // namespace
