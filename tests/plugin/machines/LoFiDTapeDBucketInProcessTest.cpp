// LO-FI, DTAPE and DBUCKET through the plug-in's own processBlock, set by
// parameter ID as a host would: the hold rate at several host rates, the
// bucket-brigade corner at 8 s from the host tempo, and the fresh instance's
// default machine (DTAPE) placing its first repeat.

#include "plugin/ProcessorRig.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace plugintest;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The left output of a mono input (on both channels) rendered in blocks of 512
// at `rate` under a transport at bpm.
std::vector<float> renderLeft (const Settings& settings, const std::vector<float>& in, double rate, double bpm = 120.0,
                               const std::vector<Change>& changes = {})
{
    return render (settings, changes, both (in), { .rate = rate, .bpm = bpm }).l;
}
} // namespace

// RATE 1 holds 1500 new values a second whatever the host rate. Noise at BITS 0
// is written into a 1 s loop, INFINITE then takes the band out of the loop, so
// the output changes value exactly at each hold. Counted over 0.5 s, +-2.
TEST (CharacterInProcess, LoFiHoldsPerSecondAtHostRates)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<float> in (samples (1.8, rate), 0.0f);
        Noise noise { 31337u };
        for (size_t k = samples (0.2, rate); k < samples (1.0, rate); ++k)
            in[k] = noise.next (0.4f);
        const auto out = renderLeft ({ { "mode", 9.0f }, { "wet100", 1.0f }, { "repeats", 0.0f }, { "grit", 0.0f }, { "depth", 0.0f },
                                       { "p1", 0.0f }, { "p2", 1.0f }, { "sync", 0.0f }, { "time", freeTime (1000.0) } },
                                     in, rate, 120.0, { { samples (1.05, rate), { { "infinite", 1.0f } } } });
        int changes = 0;
        for (size_t k = samples (1.25, rate); k < samples (1.75, rate); ++k)
            changes += out[k] != out[k - 1] ? 1 : 0;
        EXPECT_NEAR ((double) changes, 750.0, 2.0);
    }
}

// 2/1 at 60 BPM is an 8 s delay: the DBUCKET corner sits on its 900 Hz floor for
// any BRIGHT, where the two low-passes give 0.62 x the second's gain at
// 1 / 1.1 of its corner (about 0.55). A 0.3 sine at 900 Hz, within 0.5 %.
TEST (CharacterInProcess, BucketCornerAtEightSecondsFromTheHostTempo)
{
    const double rate = 48000.0;
    const double omega = std::tan (kPi * 900.0 / rate) / std::tan (kPi * 990.0 / rate);
    const double k2 = 1.0 / 0.9;
    const double gain = 0.62 / std::sqrt ((1.0 - omega * omega) * (1.0 - omega * omega) + (k2 * omega) * (k2 * omega));
    for (float bright : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (bright);
        std::vector<float> in (samples (8.7, rate), 0.0f);
        for (size_t k = samples (0.1, rate); k < in.size(); ++k)
            in[k] = 0.3f * (float) std::sin (2.0 * kPi * 900.0 * (double) k / rate);
        const auto out = renderLeft ({ { "mode", 11.0f }, { "wet100", 1.0f }, { "repeats", 0.0f }, { "grit", 0.0f }, { "depth", 0.0f },
                                       { "p1", 0.0f }, { "p2", bright }, { "sync", 1.0f }, { "time", 1.0f } },
                                     in, rate, 60.0);
        EXPECT_LT (std::fabs (out[samples (7.9, rate)]), 1e-6f); // nothing before 8 s
        std::complex<double> acc = 0.0;
        double wsum = 0.0;
        const size_t from = samples (8.25, rate), to = samples (8.7, rate);
        for (size_t k = from; k < to; ++k)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * ((double) (k - from) + 0.5) / (double) (to - from));
            acc += w * (double) out[k] * std::polar (1.0, -2.0 * kPi * 900.0 * (double) k / rate);
            wsum += w;
        }
        const double amplitude = 2.0 * std::abs (acc) / wsum;
        EXPECT_NEAR (amplitude, 0.3 * gain, 0.005 * 0.3 * gain);
    }
}

// A fresh instance is DTAPE with its defaults: 1/4 at 120 BPM (24 000 samples)
// plus depthS x m, where depthS = 48 000 x 0.2^2 x 8 ms = 15.36 samples and m is
// 1 +- 0.175 (flutter at WOW/FLUT 0.5; the wow has no target yet in the first
// seconds). So an impulse's first repeat peaks 12.7 to 18.1 samples after
// 24 000, the next one about twice that after.
TEST (CharacterInProcess, FreshInstanceIsDTapeAndPlacesItsRepeats)
{
    const double rate = 48000.0;
    const size_t click = samples (0.3, rate);
    std::vector<float> in (click + samples (1.2, rate), 0.0f);
    in[click] = 0.5f;
    const auto out = renderLeft ({ { "wet100", 1.0f } }, in, rate);
    const size_t first = testsupport::peakIndex (out, click + 23000, click + 25000) - click;
    EXPECT_GE (first, 24012u);
    EXPECT_LE (first, 24019u);
    const size_t second = testsupport::peakIndex (out, click + 47000, click + 49000) - click;
    EXPECT_GE (second, 48024u);
    EXPECT_LE (second, 48038u);
    EXPECT_LT (std::fabs (out[click + second]), std::fabs (out[click + first]));
}
