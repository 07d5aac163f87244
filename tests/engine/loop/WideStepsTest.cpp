// The input copy and the steady mix eight samples at a time (their AVX2 forms)
// against four at a time: the same values bit for bit, the same answer about the
// knee, at lengths that leave a tail, with non-finite and huge samples among them.

#include "engine/Engine.h"
#include "engine/WetOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::vector<float> hostileNoise (int n, std::uint32_t seed, float level)
{
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = level * cv::noise (seed);
    const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -80.0f, 64.0f, -0.0f };
    for (size_t k = 0; k < std::size (odd) && 5 + 9 * k < x.size(); ++k)
        x[5 + 9 * k] = odd[k];
    return x;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

TEST (WideSteps, InputCopyAndMixMatchTheFourWideForms)
{
    if (! cv::cpuHasAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU";
    for (int n : { 1, 7, 8, 37, 64, 515 })
    {
        SCOPED_TRACE (n);
        const auto raw = hostileNoise (n, 77u, 2.0f);
        std::vector<float> four ((size_t) n), eight ((size_t) n);
        cv::sanitiseInputs (raw.data(), four.data(), n, false);
        cv::sanitiseInputs (raw.data(), eight.data(), n, true);
        EXPECT_TRUE (sameBits (four, eight));

        // Quiet sums, everything held inside +-0.5 (no knee), and loud ones with the
        // odd values left in (the knee).
        for (const float wetLevel : { 0.1f, 3.0f })
        {
            const auto inL = hostileNoise (n, 5u, 0.2f), inR = hostileNoise (n, 6u, 0.2f);
            auto wetL = hostileNoise (n, 7u, wetLevel), wetR = hostileNoise (n, 8u, wetLevel);
            std::vector<float> cleanL ((size_t) n), cleanR ((size_t) n), gain ((size_t) n, 0.9f);
            cv::sanitiseInputs (inL.data(), cleanL.data(), n);
            cv::sanitiseInputs (inR.data(), cleanR.data(), n);
            const bool loud = wetLevel > 1.0f;
            if (! loud)
                for (auto* x : { &wetL, &wetR, &cleanL, &cleanR })
                    for (auto& v : *x)
                        v = std::isfinite (v) ? std::clamp (v, -0.5f, 0.5f) : 0.0f;
            std::vector<float> outL4 ((size_t) n), outR4 ((size_t) n), outL8 ((size_t) n), outR8 ((size_t) n);
            const bool knee4 = cv::mixSteady (cleanL.data(), cleanR.data(), gain.data(), wetL.data(), wetR.data(), 0.7f, 0.8f,
                                              outL4.data(), outR4.data(), n, false);
            const bool knee8 = cv::mixSteady (cleanL.data(), cleanR.data(), gain.data(), wetL.data(), wetR.data(), 0.7f, 0.8f,
                                              outL8.data(), outR8.data(), n, true);
            EXPECT_EQ (knee4, knee8);
            if (! loud)
            {
                EXPECT_FALSE (knee4);
            }
            else if (n > 5) // the odd values from the sixth sample on
            {
                EXPECT_TRUE (knee4);
            }
            EXPECT_TRUE (sameBits (outL4, outL8));
            EXPECT_TRUE (sameBits (outR4, outR8));
        }
    }
}
} // namespace
