// Responses loaded while an audio thread of its own keeps processing.
#include "plugin/ProcessorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace plugintest;

namespace
{
// An audio thread of its own runs processBlock without a pause while the
// message thread asks for one response after another: every response is
// taken over, the output stays finite and bounded, and nothing breaks.
TEST (IrLoadingWhileProcessing, ResponsesArriveWhileAnotherThreadProcesses)
{
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, "qv:0"));
    setPlain (p, "irmix", 1.0f);
    setPlain (p, "mix", 1.0f);
    p.prepareToPlay (48000.0, 64);

    std::atomic<bool> stop { false }, bad { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        juce::Random rng (1);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 64; ++k)
                    buffer.setSample (ch, k, 0.5f * (rng.nextFloat() * 2.0f - 1.0f));
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 64; ++k)
                    if (! std::isfinite (buffer.getSample (ch, k)) || std::abs (buffer.getSample (ch, k)) > 1.0f)
                        bad.store (true);
            ++blocks;
        }
    });

    for (int n : { 1, 2, 3, 4, 5, 6, 7, 0, 5, 1 })
    {
        EXPECT_TRUE (loadIr (p, "qv:" + juce::String (n)));
        testsupport::waitFor ([&] { return p.convolution.isSettled(); });
    }
    stop.store (true);
    audio.join();

    EXPECT_FALSE (bad.load());
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (p.irLoader.name(), "Molla");
    EXPECT_TRUE (p.convolution.isSettled());
}
} // namespace
