// Where the first repeat of an impulse lands, for every machine's plain read and
// for the clamps of the delay time.

#include "engine/EngineRig.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
struct EchoCase
{
    float sampleRate;
    float delayMs;
    int expectedSamples; // where the echo of an impulse at 0 lands
};

void PrintTo (const EchoCase& c, std::ostream* os) { *os << c.delayMs << " ms at " << c.sampleRate << " Hz"; }

class EchoTime : public ::testing::TestWithParam<EchoCase>
{
};

TEST_P (EchoTime, ImpulseComesBackAtTheSetTime)
{
    const auto c = GetParam();
    cv::Engine e;
    e.prepare (c.sampleRate, 512);
    const auto p = quiet (cv::indexOf<cv::Digital>, c.delayMs);
    // The input gate opens with a 10 ms time constant after a reset: the impulse
    // comes after 20 of them, when the gate is within 1e-8 of fully open.
    const auto at = (size_t) (0.2f * c.sampleRate);
    const auto echo = at + (size_t) c.expectedSamples;
    const auto out = render (e, p, impulse (echo + 2000, at), 512);

    // An integer delay reads the impulse back exactly, unfiltered, at full level.
    EXPECT_EQ (peakIndex (out.l), echo);
    EXPECT_NEAR (out.l[echo], 1.0f, 1e-6f);
    EXPECT_NEAR (out.r[echo], 1.0f, 1e-6f);
    // Nothing before it.
    EXPECT_LT (peakAbs (out.l, 0, echo - 2), 1e-7f);
}

INSTANTIATE_TEST_SUITE_P (Rates, EchoTime,
                          ::testing::Values (EchoCase { 48000.0f, 500.0f, 24000 },
                                             EchoCase { 44100.0f, 500.0f, 22050 },
                                             EchoCase { 96000.0f, 250.0f, 24000 },
                                             EchoCase { 192000.0f, 125.0f, 24000 },
                                             EchoCase { 48000.0f, 4.0f, 240 },       // below 5 ms: 5 ms
                                             EchoCase { 48000.0f, 0.0f, 240 },
                                             EchoCase { 48000.0f, -100.0f, 240 },
                                             EchoCase { 48000.0f, 8000.0f, 384000 },
                                             EchoCase { 48000.0f, 12000.0f, 384000 }, // above 8 s: 8 s
                                             EchoCase { 8000.0f, 8000.0f, 64000 }),
                          [] (const ::testing::TestParamInfo<EchoCase>& row)
                          { return testsupport::namePart (row.param.delayMs) + "ms_At" + testsupport::ratePart (row.param.sampleRate); });

class EveryMachine : public ::testing::TestWithParam<int>
{
};

TEST_P (EveryMachine, ChangesMachineWithoutLosingTheRepeats)
{
    // An impulse written under DIGITAL comes back under the machine chosen later.
    cv::Engine e;
    e.prepare (48000.0, 256);
    auto p = quiet (cv::indexOf<cv::Digital>, 100.0f);
    // A 20 ms burst of 1 kHz: every machine's colouring passes some of it.
    render (e, p, sine (12000, 1000.0, 0.5, 48000.0, 9600, 10560), 256);
    p.machine = GetParam();
    const auto later = render (e, p, Stereo (8000), 256);
    EXPECT_GT (peakAbs (later.l) + peakAbs (later.r), 0.05f);
}

INSTANTIATE_TEST_SUITE_P (Machines, EveryMachine, ::testing::Range (0, cv::kNumMachines));
} // namespace
