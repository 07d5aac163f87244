// LO-FI, DTAPE and DBUCKET through the plug-in's own processBlock, set by
// parameter ID as a host would: the hold rate at several host rates, the
// bucket-brigade corner at 8 s from the host tempo, and the fresh instance's
// default machine (DTAPE) placing its first repeat.

#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

using testsupport::FixedTempo;
using testsupport::Setting;

void set (CalvetraProcessor& p, const Setting& s) { ASSERT_TRUE (testsupport::setPlain (p, s.id, s.value)) << s.id; }

// Renders a mono input (fed to both channels) in blocks of 512 at `rate`; the
// settings apply before the first block, `late` before the block at `lateAt`.
std::vector<float> render (std::initializer_list<Setting> settings, const std::vector<float>& in, double rate,
                           double bpm = 120.0, Setting late = { nullptr, 0.0f }, size_t lateAt = 0)
{
    CalvetraProcessor p;
    FixedTempo tempo;
    tempo.bpm = bpm;
    p.setPlayHead (&tempo);
    for (const Setting& s : settings)
        set (p, s);
    constexpr int block = 512;
    p.prepareToPlay (rate, block);

    std::vector<float> out (in.size());
    testsupport::runHostBlocks (p, in.data(), in.data(), out.data(), nullptr, in.size(), block, [&] (size_t s0) {
        if (late.id != nullptr && s0 == lateAt)
            set (p, late);
        size_t end = std::min (in.size(), s0 + (size_t) block);
        if (late.id != nullptr && s0 < lateAt)
            end = std::min (end, lateAt);
        return end;
    });
    p.setPlayHead (nullptr);
    return out;
}

size_t at (double seconds, double rate) { return (size_t) std::lround (seconds * rate); }

float freeTime (double ms) { return (float) (std::log (ms / 20.0) / std::log (150.0)); }
} // namespace

// RATE 1 holds 1500 new values a second whatever the host rate. Noise at BITS 0
// is written into a 1 s loop, INFINITE then takes the band out of the loop, so
// the output changes value exactly at each hold. Counted over 0.5 s, +-2.
TEST (CharacterInProcess, LoFiHoldsPerSecondAtHostRates)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        std::vector<float> in (at (1.8, rate), 0.0f);
        std::uint32_t seed = 31337u;
        for (size_t k = at (0.2, rate); k < at (1.0, rate); ++k)
        {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            in[k] = 0.4f * ((float) (seed & 0xffffffu) / 8388608.0f - 1.0f);
        }
        const auto out = render ({ { "mode", 9.0f }, { "wet100", 1.0f }, { "repeats", 0.0f }, { "grit", 0.0f }, { "depth", 0.0f },
                                   { "p1", 0.0f }, { "p2", 1.0f }, { "sync", 0.0f }, { "time", freeTime (1000.0) } },
                                 in, rate, 120.0, { "infinite", 1.0f }, at (1.05, rate));
        int changes = 0;
        for (size_t k = at (1.25, rate); k < at (1.75, rate); ++k)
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
        std::vector<float> in (at (8.7, rate), 0.0f);
        for (size_t k = at (0.1, rate); k < in.size(); ++k)
            in[k] = 0.3f * (float) std::sin (2.0 * kPi * 900.0 * (double) k / rate);
        const auto out = render ({ { "mode", 11.0f }, { "wet100", 1.0f }, { "repeats", 0.0f }, { "grit", 0.0f }, { "depth", 0.0f },
                                   { "p1", 0.0f }, { "p2", bright }, { "sync", 1.0f }, { "time", 1.0f } },
                                 in, rate, 60.0);
        EXPECT_LT (std::fabs (out[at (7.9, rate)]), 1e-6f); // nothing before 8 s
        std::complex<double> acc = 0.0;
        double wsum = 0.0;
        const size_t from = at (8.25, rate), to = at (8.7, rate);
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
    const size_t click = at (0.3, rate);
    std::vector<float> in (click + at (1.2, rate), 0.0f);
    in[click] = 0.5f;
    const auto out = render ({ { "wet100", 1.0f } }, in, rate);
    auto peakIn = [&out] (size_t from, size_t to) {
        return (size_t) (std::max_element (out.begin() + (long) from, out.begin() + (long) to,
                                           [] (float a, float b) { return std::fabs (a) < std::fabs (b); })
                         - out.begin());
    };
    const size_t first = peakIn (click + 23000, click + 25000) - click;
    EXPECT_GE (first, 24012u);
    EXPECT_LE (first, 24019u);
    const size_t second = peakIn (click + 47000, click + 49000) - click;
    EXPECT_GE (second, 48024u);
    EXPECT_LE (second, 48038u);
    EXPECT_LT (std::fabs (out[click + second]), std::fabs (out[click + first]));
}
