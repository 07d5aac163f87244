// The convolver's inner loops built for AVX2 against the baseline build: the
// same operations in the same order, so the whole convolution must come out
// bit for bit the same.
#include "ConvolverTestSupport.h"

#include "ir/ConvolutionEngine.h"

#include <gtest/gtest.h>

namespace
{
using convtest::noise;

TEST (InstructionSets, Avx2GivesTheBaselineOutputExactly)
{
    if (! cv::supports (cv::InstructionSet::avx2))
        GTEST_SKIP() << "this CPU has no AVX2";

    // Long enough for every partition size, split transforms included, and
    // with a length that leaves the last partition of each size partly empty.
    const int length = 150001;
    const auto left = noise (length, 11), right = noise (length, 12);
    cv::ConvolutionEngine baseline (left.data(), right.data(), length, cv::InstructionSet::baseline);
    cv::ConvolutionEngine avx2 (left.data(), right.data(), length, cv::InstructionSet::avx2);

    const int total = 4 * 65536 + 777;
    const auto inL = noise (total, 21), inR = noise (total, 22);
    std::vector<float> l1 (inL), r1 (inR), l2 (inL), r2 (inR);
    convtest::Noise sizes (5);
    for (int at = 0; at < total;)
    {
        const int n = std::min (total - at, 1 + sizes.below (700)); // blocks of every phase
        baseline.process (l1.data() + at, r1.data() + at, n);
        avx2.process (l2.data() + at, r2.data() + at, n);
        at += n;
    }

    int differing = 0;
    for (int i = 0; i < total; ++i)
        differing += (l1[(size_t) i] != l2[(size_t) i]) + (r1[(size_t) i] != r2[(size_t) i]);
    EXPECT_EQ (differing, 0);
    // The tail of the response has been heard: the last partitions took part.
    EXPECT_GT (std::fabs (l1.back()) + std::fabs (r1.back()), 0.0f);
}
} // namespace
