// The convolver against plain time-domain convolution: random responses of
// many lengths, host blocks of many sizes, fixed and varying.
#include "ConvolverTestSupport.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

namespace
{
// Responses: 1 tap; shorter than, equal to and one past the 32-tap direct
// head; the ends of the 32-, 128- and 512-sample partitions (256, 1024, 4096);
// the start of the 8192- and 32768-sample ones (16384, 65536) and one past;
// a spring's and a cathedral's length.
const int kLengths[] = { 1, 20, 32, 33, 256, 1024, 4096, 16384, 65536, 65537, 105600, 264000 };
// Host blocks; 0: sizes from 1 to 1500 that change from call to call.
const int kBlocks[] = { 1, 7, 32, 64, 500, 512, 1024, 0 };

// Single-precision transforms of up to 65536 points: the error measured is
// about 3e-7 of the peak; 1e-5 is the bound the product asks for.
constexpr double kTolerance = 1e-5;

class Reference : public testing::TestWithParam<int>
{
};

TEST_P (Reference, MatchesDirectFormAtEveryBlockSize)
{
    const int length = GetParam();
    const auto seed = static_cast<std::uint32_t> (length);
    cv::StereoTaps taps { convtest::noise (length, seed), convtest::noise (length, seed + 1) };
    // Ends above the trim threshold, so the response is taken as it is.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& v = ch == 0 ? taps.left : taps.right;
        if (v.empty())
            continue;
        v.front() = 0.75f;
        v.back() = -0.5f;
    }

    // Input: a noise burst, then single samples spread over the whole run and
    // a second burst late, so every partition meets signal at every phase.
    const int total = length + 3000;
    std::vector<float> in[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        convtest::Noise n (seed + 10u + static_cast<std::uint32_t> (ch));
        in[ch].assign (static_cast<size_t> (total), 0.0f);
        for (int k = 0; k < std::min (300, total); ++k)
            in[ch][static_cast<size_t> (k)] = n.next();
        for (int s = 0; s < 40; ++s)
            in[ch][static_cast<size_t> (n.below (total))] = n.next();
        const int late = std::max (0, total - 700);
        for (int k = late; k < std::min (late + 300, total); ++k)
            in[ch][static_cast<size_t> (k)] = n.next();
    }
    const std::vector<double> expected[2] = { convtest::directForm (in[0], taps.left), convtest::directForm (in[1], taps.right) };
    const double peak = std::max (testsupport::peakAbs (expected[0]), testsupport::peakAbs (expected[1]));

    cv::Convolver convolver;
    convolver.load (taps, 48000.0);
    convolver.prepare (48000.0);
    ASSERT_EQ (convolver.heardLength(), length);

    for (int block : kBlocks)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        convolver.reset();
        auto left = in[0], right = in[1];
        convtest::inBlocks (left, right, convtest::blockSizes (block, total, seed + 99u),
                            [&] (float* l, float* r, int n) { convolver.process (l, r, n); });
        double worst = 0.0;
        int worstAt = 0;
        for (int k = 0; k < total; ++k)
        {
            const auto at = static_cast<size_t> (k);
            const double error = std::max (std::abs (static_cast<double> (left[at]) - expected[0][at]),
                                           std::abs (static_cast<double> (right[at]) - expected[1][at]));
            if (error > worst)
            {
                worst = error;
                worstAt = k;
            }
        }
        EXPECT_LE (worst, kTolerance * peak) << "worst at sample " << worstAt << ", peak " << peak;
    }
}

INSTANTIATE_TEST_SUITE_P (Lengths, Reference, testing::ValuesIn (kLengths));
} // namespace
