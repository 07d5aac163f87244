// What the three character machines (LO-FI, DTAPE, DBUCKET) have in common: the
// noise they add on silence follows its knob, and INFINITE takes their filters
// and noise out of the loop.

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;

struct NoiseCase
{
    const char* name;
    cv::EngineParams params;
    double rms; // of the noise on each channel

    friend std::ostream& operator<< (std::ostream& os, const NoiseCase& c) { return os << c.name; }
};

cv::EngineParams tape (float age)
{
    cv::EngineParams p = quiet (cv::indexOf<cv::DTape>, 200.0f, 0.5f, age); // WOW/FLUT 0.5
    p.depth = 0.5f;
    p.speed = 0.3f;
    return p;
}

cv::EngineParams lofi (float grit)
{
    cv::EngineParams p = quiet (cv::indexOf<cv::LoFi>, 1000.0f, 0.5f, 0.5f); // BITS and RATE 0.5
    p.grit = grit;
    return p;
}

class CharacterNoise : public ::testing::TestWithParam<NoiseCase>
{
};

// Uniform noise of amplitude a has an RMS of a / sqrt 3; measured around the mean
// within 2 % over 48 000 samples. At the knob's 0 nothing at all.
TEST_P (CharacterNoise, OnSilenceFollowsItsKnob)
{
    const NoiseCase& c = GetParam();
    const Stereo out = render (c.params, Stereo (samples (1.2, kRate)), kRate);
    const size_t from = samples (0.2, kRate), to = samples (1.2, kRate);
    EXPECT_NEAR (acRms (out.l, from, to), c.rms, 0.02 * c.rms);
    EXPECT_NEAR (acRms (out.r, from, to), c.rms, 0.02 * c.rms);
    if (c.rms == 0.0)
    {
        EXPECT_EQ (peakAbs (out.l), 0.0f);
    }
}

// DTAPE's hiss at 0.004 x AGE^2, LO-FI's noise at 0.002 x GRIT.
INSTANTIATE_TEST_SUITE_P (Machines, CharacterNoise,
                          ::testing::Values (NoiseCase { "DTapeAge0", tape (0.0f), 0.0 },
                                             NoiseCase { "DTapeAgeHalf", tape (0.5f), 0.001 / std::sqrt (3.0) },
                                             NoiseCase { "DTapeAge1", tape (1.0f), 0.004 / std::sqrt (3.0) },
                                             NoiseCase { "LoFiGrit0", lofi (0.0f), 0.0 },
                                             NoiseCase { "LoFiGritHalf", lofi (0.5f), 0.001 / std::sqrt (3.0) },
                                             NoiseCase { "LoFiGrit1", lofi (1.0f), 0.002 / std::sqrt (3.0) }),
                          [] (const auto& row) { return std::string (row.param.name); });
} // namespace

// With INFINITE the three character machines leave their filters and noise out,
// LO-FI keeping its quantiser: a frozen loop of noise comes back identical pass
// after pass (the colours set to their strongest, GRIT 0 so LO-FI adds none).
TEST (CharacterMachines, InfiniteLoopStaysUnchanged)
{
    struct Row
    {
        int machine;
        float p1, p2;
    };
    const Row rows[] = { { cv::indexOf<cv::LoFi>, 1.0f, 1.0f }, { cv::indexOf<cv::DTape>, 1.0f, 1.0f }, { cv::indexOf<cv::DBucket>, 1.0f, 0.0f } };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.machine);
        const cv::EngineParams p = quiet (row.machine, 250.0f, row.p1, row.p2);
        const size_t pass = samples (0.25, kRate);
        const size_t n = samples (2.0, kRate);
        const Stereo in = whiteNoise (n, 0.4f, samples (0.2, kRate), samples (0.45, kRate));
        const Stereo out = render (freezeAt (p, samples (0.5, kRate)), in, kRate);
        const size_t from = samples (0.95, kRate);
        const auto later = [&] (const std::vector<float>& x) { return std::span<const float> (x).subspan (pass); };
        EXPECT_EQ (maxDifference (later (out.l), out.l, from, from + 3 * pass), 0.0);
        EXPECT_EQ (maxDifference (later (out.r), out.r, from, from + 3 * pass), 0.0);
        EXPECT_GT (peakAbs (out.l, from, from + pass), 0.3f);
    }
}
