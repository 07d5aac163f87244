// A machine chosen again starts from what the shared lines hold, never from the
// audio it kept when it was left: a burst through the machine, a few seconds on
// another machine that lets the lines fall silent, then the first machine again.
// One row per machine that keeps audio of its own (a line, grains, all-pass
// stages, a held sample, filter states).

#include "engine/EngineRig.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
constexpr double kRate = 48000.0;

struct Row
{
    const char* name;
    int machine;
    float p1, p2; // the settings that make the machine hold the most of its own
};

const Row kRows[] = {
    { "DIGITAL, SMEAR full", cv::indexOf<cv::Digital>, 1.0f, 0.0f },
    { "DUAL, line B at twice the delay, fed by the input", cv::indexOf<cv::Dual>, 1.0f, 1.0f },
    { "ICE", cv::indexOf<cv::Ice>, 0.8f, 1.0f },
    { "LO-FI, slowest hold", cv::indexOf<cv::LoFi>, 0.5f, 1.0f },
    { "DTAPE, no hiss", cv::indexOf<cv::DTape>, 0.5f, 0.0f },
    { "DBUCKET, no clock noise", cv::indexOf<cv::DBucket>, 0.0f, 0.5f },
    { "FILTER", cv::indexOf<cv::Filter>, 0.9f, 0.5f },
};

TEST (MachineChosenAgain, BringsBackNoneOfTheAudioItHeld)
{
    const size_t burstEnd = (size_t) (0.1 * kRate);
    const size_t away = (size_t) (1.05 * kRate); // the other machine from here, inside a repeat
    const size_t back = (size_t) (4.0 * kRate);  // the machine again from here
    const size_t end = (size_t) (6.0 * kRate);

    for (const Row& row : kRows)
    {
        SCOPED_TRACE (row.name);
        cv::EngineParams own = quiet (row.machine, 250.0f);
        own.repeats = 0.9f;
        own.depth = 0.5f;
        own.p1 = row.p1;
        own.p2 = row.p2;
        // REPEATS 0 on the other machine: the shared lines fall silent after one delay.
        cv::EngineParams other = quiet (row.machine == cv::indexOf<cv::Digital> ? cv::indexOf<cv::Pattern> : cv::indexOf<cv::Digital>, 250.0f);

        const Stereo out = render ({ { 0, own }, { away, other }, { back, own } }, whiteNoise (end, 0.5f, 0, burstEnd), kRate, 512);

        EXPECT_GT (peakAbs (out.l, 0, away), 0.05f) << "the machine sounded before it was left";
        EXPECT_EQ (peakAbs (out.l, back - (size_t) kRate, back), 0.0f) << "the other machine ended in silence";
        // Below -120 dBFS: the shared feedback filters may carry a rest of that size.
        EXPECT_LT (peakAbs (out.l, back, end), 1.0e-6f);
        EXPECT_LT (peakAbs (out.r, back, end), 1.0e-6f);
    }
}
} // namespace
