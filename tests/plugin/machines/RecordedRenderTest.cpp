// Every machine, at its defaults and at one hot setting, rendered through the
// plug-in's processBlock and compared with figures recorded from an earlier
// build (RecordedRenders.txt): every 1000th output sample of each channel at 9
// significant digits (enough to give a float back exactly) and the RMS of each
// channel. A change to the engine that is meant to leave the sound alone must
// keep these figures.
//
// Environment:
//   CALVETRA_RENDER_EXACT=1        the samples must match bit for bit
//   CALVETRA_RECORD_RENDERS=<file> write the figures of this build to <file>
//                                  instead of comparing (the test then passes)

#include "plugin/ProcessorRig.h"
#include "shared/MachineNames.h"
#include "support/Measure.h"
#include "support/RecordedFigures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace plugintest;

namespace
{
constexpr size_t kStride = 1000;   // samples between recorded points
constexpr double kSeconds = 2.5;
// Absolute tolerance on a sample and on an RMS: room for a reordered sum in later
// speed work, far below anything audible (-100 dBFS).
constexpr double kTolerance = 1.0e-5;

// A seeded noise burst (0.1 .. 0.35 s), then clicks of alternating sign every
// 0.45 s, the right channel's a little later and softer.
Stereo recordedInput()
{
    const size_t n = samples (kSeconds);
    Stereo in (n);
    addNoise (in, 0.5f, samples (0.1), samples (0.35), 20260101u);
    for (int k = 0; k < 4; ++k)
    {
        const size_t at = samples (0.6 + 0.45 * k);
        const float sign = k % 2 == 0 ? 1.0f : -1.0f;
        in.l[at] += 0.8f * sign;
        in.r[at + 37] += 0.6f * sign;
    }
    return in;
}

struct Case
{
    const char* name;
    Settings settings;
};

// High REPEATS, GRIT, DEPTH and SPEED, SPREAD at PING-PONG, P1 and P2 away from
// the centre, a synced 1/8 at the rig's fixed 120 BPM.
const Case kCases[] = {
    { "defaults", {} },
    { "hot",
      { { "repeats", 0.9f }, { "grit", 0.7f }, { "depth", 0.8f }, { "speed", 0.75f }, { "spread", 1.0f }, { "p1", 0.3f },
        { "p2", 0.8f }, { "sync", 1.0f }, { "time", 0.3f } } },
};

using testsupport::Figures;
using testsupport::readFigures;
using testsupport::writeFigures;

Figures figuresOf (const Stereo& out)
{
    Figures f;
    for (size_t k = 0; k < out.size(); k += kStride)
    {
        f.left.push_back (out.l[k]);
        f.right.push_back (out.r[k]);
    }
    f.rmsL = testsupport::rms (out.l);
    f.rmsR = testsupport::rms (out.r);
    return f;
}

std::string keyOf (int machine, const Case& s) { return std::string (cv::modeName (machine)) + "/" + s.name; }

Figures renderFigures (int machine, const Case& s)
{
    // SEND: the output is the repeats alone, so the dry input does not mask them.
    Settings all { { "mode", (float) machine }, { "wet100", 1.0f } };
    all.insert (all.end(), s.settings.begin(), s.settings.end());
    return figuresOf (render (all, {}, recordedInput()));
}
} // namespace

TEST (RecordedRenders, EveryMachineSoundsAsRecorded)
{
    if (const char* record = std::getenv ("CALVETRA_RECORD_RENDERS"))
    {
        std::ofstream os (record);
        for (int m = 0; m < cv::numMachines; ++m)
            for (const Case& s : kCases)
                writeFigures (os, keyOf (m, s), renderFigures (m, s));
        ASSERT_TRUE (os.good()) << record;
        return;
    }

    const bool exact = std::getenv ("CALVETRA_RENDER_EXACT") != nullptr;
    const auto recorded = readFigures (CALVETRA_SOURCE_DIR "/tests/plugin/machines/RecordedRenders.txt");
    ASSERT_EQ (recorded.size(), static_cast<size_t> (cv::numMachines) * std::size (kCases)) << "fixture missing or short";

    double largest = 0.0;
    for (int m = 0; m < cv::numMachines; ++m)
        for (const Case& s : kCases)
        {
            const std::string key = keyOf (m, s);
            SCOPED_TRACE (key);
            const Figures now = renderFigures (m, s);
            const Figures& then = recorded.at (key);
            ASSERT_EQ (now.left.size(), then.left.size());
            ASSERT_EQ (now.right.size(), then.right.size());
            EXPECT_NEAR (now.rmsL, then.rmsL, kTolerance);
            EXPECT_NEAR (now.rmsR, then.rmsR, kTolerance);
            EXPECT_GT (then.rmsL + then.rmsR, 1.0e-4) << "a recorded render that does not sound proves little";
            for (size_t k = 0; k < now.left.size(); ++k)
            {
                // Recorded at 9 digits, a float reads back as the same float.
                const double dl = std::fabs ((double) (float) then.left[k] - now.left[k]);
                const double dr = std::fabs ((double) (float) then.right[k] - now.right[k]);
                largest = std::max ({ largest, dl, dr });
                EXPECT_LE (dl, kTolerance) << "left sample " << k * kStride;
                EXPECT_LE (dr, kTolerance) << "right sample " << k * kStride;
            }
        }
    std::printf ("largest difference from the recorded renders: %.3g\n", largest);
    if (exact)
    {
        EXPECT_EQ (largest, 0.0);
    }
}
