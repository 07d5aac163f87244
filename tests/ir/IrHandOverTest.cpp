// The slot between the loading job and the audio thread.
#include "IrRig.h"

#include "ir/IrHandOver.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
juce::AudioBuffer<float> filled (int length, float value)
{
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, length);
    return b;
}

// Two responses posted before the audio thread looks: it gets the later one,
// once, without touching the heap (the earlier one is freed by the poster).
TEST (IrHandOver, AudioThreadTakesTheLatestOnceWithoutAllocating)
{
    cv::IrHandOver slot;
    slot.post (filled (100, 1.0f), 44100.0);
    slot.post (filled (200, 2.0f), 96000.0);
    ASSERT_TRUE (slot.pending());

    juce::AudioBuffer<float> taken;
    double rate = 0.0;
    std::size_t allocations = 0;
    bool first = false, second = true;
    {
        testsupport::AllocationCounter::Scope scope;
        first = slot.take ([&] (juce::AudioBuffer<float>& b, double r) { taken = std::move (b); rate = r; });
        second = slot.take ([&] (juce::AudioBuffer<float>&, double) {});
        allocations = scope.count();
    }
    EXPECT_TRUE (first);
    EXPECT_FALSE (second);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (rate, 96000.0);
    EXPECT_EQ (taken.getNumSamples(), 200);
    EXPECT_EQ (taken.getSample (1, 199), 2.0f);
    EXPECT_FALSE (slot.pending());
}

// An audio thread of its own runs processBlock without a pause while the
// message thread asks for one response after another: every response is
// taken over, the output stays finite and bounded, and nothing breaks.
TEST (IrHandOver, ResponsesArriveWhileAnotherThreadProcesses)
{
    irtest::Rig r;
    ASSERT_TRUE (r.load ("qv:0"));
    r.setParam ("irmix", 1.0f);
    r.setParam ("mix", 1.0f);
    r.prepare (48000.0, 64);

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
            r.p->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 64; ++k)
                    if (! std::isfinite (buffer.getSample (ch, k)) || std::abs (buffer.getSample (ch, k)) > 1.0f)
                        bad.store (true);
            ++blocks;
        }
    });

    for (int n : { 1, 2, 3, 4, 5, 6, 7, 0, 5, 1 })
    {
        EXPECT_TRUE (r.load ("qv:" + juce::String (n)));
        testsupport::pumpUntil ([&] { return ! r.p->irHandOver.pending(); }, 2000);
    }
    stop.store (true);
    audio.join();

    EXPECT_FALSE (bad.load());
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (r.name(), "Molla");
    EXPECT_FALSE (r.p->irHandOver.pending());
}
} // namespace
