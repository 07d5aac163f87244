// A reset in the middle of the sound (the audio path's answer to a fault) leaves
// silence behind it for every machine: nothing the lines or the machine held
// sounds again, however long it takes the engine to clear its lines, and a sound
// played once the engine runs again comes back as its echo and nothing else.

#include "shared/MachineNames.h"
#include "engine/EngineRig.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{

TEST (Reset, LeavesSilenceAndTheNextSoundPlaysClean)
{
    // The highest rate a host gives: the longest lines to clear.
    constexpr double rate = 192000.0;
    constexpr int block = 512;
    const size_t resetAt = (size_t) (0.8 * rate);
    const size_t probeAt = (size_t) (1.0 * rate); // past the clearing (64 ms)
    const size_t end = (size_t) (2.4 * rate);
    constexpr double delayMs = 300.0;
    const size_t echo = probeAt + (size_t) (delayMs * 0.001 * rate);

    for (int machine = 0; machine < cv::kNumMachines; ++machine)
    {
        SCOPED_TRACE (cv::modeName (machine));
        auto p = quiet (machine, (float) delayMs);
        p.repeats = 0.9f;
        p.depth = 0.3f;
        p.p1 = machine == cv::indexOf<cv::DBucket> ? 0.0f : 0.7f; // no clock noise
        p.p2 = machine == cv::indexOf<cv::DTape> ? 0.0f : 0.5f;   // no hiss
        Stereo in = whiteNoise (end, 0.5f, 0, (size_t) (0.2 * rate), 4711u);
        // SWELL and DUCK open on an onset: the probe is a short loud burst.
        for (size_t k = probeAt; k < probeAt + 64; ++k)
            in.l[k] = in.r[k] = 0.8f;

        cv::Engine e;
        e.prepare (rate, block);
        Stereo out (end);
        processInBlocks (e, { { 0, p } }, in.l.data(), in.r.data(), out.l.data(), out.r.data(), end, block,
                         Settings::everyBlock, [&] (size_t s0, int n) {
                             if (s0 + (size_t) n == resetAt)
                                 e.reset();
                         });

        EXPECT_GT (peakAbs (out.l, resetAt - (size_t) (0.1 * rate), resetAt), 0.02f) << "it sounded before the reset";
        // From the reset to the probe's first echo: silence (the probe itself is
        // not in the wet output).
        const size_t firstEcho = machine == cv::indexOf<cv::Reverse> || machine == cv::indexOf<cv::Pattern> || machine == cv::indexOf<cv::Dual>
                                     ? probeAt + 64 // these answer sooner than one delay
                                     : echo - (size_t) (0.01 * rate);
        EXPECT_LT (peakAbs (out.l, resetAt, probeAt), 1.0e-6f);
        EXPECT_LT (peakAbs (out.r, resetAt, probeAt), 1.0e-6f);
        EXPECT_LT (peakAbs (out.l, probeAt, firstEcho), 1.0e-6f);
        // The probe's echoes are there.
        EXPECT_GT (peakAbs (out.l, probeAt, end), 0.05f);
    }
}
} // namespace
