// prepareToPlay with a sample rate far beyond any audio interface: the plug-in
// must stay usable (no exception into the host, bounded memory) and its output
// finite and inside +-1.

#include "processor/CalvetraProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct PrepareCase
{
    const char* name;
    double rate;   // Hz, as the host passes it
    int block;     // samples
};

void PrintTo (const PrepareCase& c, std::ostream* os) { *os << c.name; }

class ExtremePrepare : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P (ExtremePrepare, StaysUsableWithFiniteOutput)
{
    const PrepareCase& c = GetParam();
    CalvetraProcessor p;
    EXPECT_NO_THROW (p.prepareToPlay (c.rate, c.block));

    juce::AudioBuffer<float> buffer (2, c.block);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, -1.0f);
    juce::MidiBuffer midi;
    for (int b = 0; b < 4; ++b)
    {
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < c.block; ++k)
            {
                const float x = buffer.getSample (ch, k);
                ASSERT_TRUE (std::isfinite (x) && std::fabs (x) <= 1.0f) << "block " << b << " sample " << k;
            }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Rates, ExtremePrepare,
    // int(sr x 8 x 2.05) + 64 passes 2^31 above about 131 MHz; the prepared block is bounded too.
    ::testing::Values (PrepareCase { "ThreeHundredMegahertz", 3.0e8, 512 },
                       PrepareCase { "TenMegahertz", 1.0e7, 64 },
                       PrepareCase { "HostBlockOfAMillionSamples", 48000.0, 1 << 20 }),
    [] (const auto& row) { return std::string (row.param.name); });
} // namespace
