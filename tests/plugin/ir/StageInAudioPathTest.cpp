// The convolution stage inside the whole audio path: processBlock with the
// delay loop before it and the cut filters and mix after it.
#include "plugin/ProcessorRig.h"
#include "IrTestFiles.h"

#include "support/AllocationCounter.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plugintest;

namespace
{
// DIGITAL with nothing moving: no modulation, saturation, smear or cut
// filters, repeats only (MIX 1), a gentle feedback.
void plainRepeats (CalvetraProcessor& p, float irMix)
{
    apply (p, { { "mode", 0.0f }, { "sync", 0.0f }, { "time", 0.3f }, { "repeats", 0.5f }, { "mix", 1.0f },
                { "filter", 0.5f }, { "grit", 0.0f }, { "depth", 0.0f }, { "p1", 0.0f }, { "p2", 0.0f },
                { "spread", 0.5f }, { "on", 1.0f }, { "infinite", 0.0f }, { "wet100", 0.0f },
                { "lowcut", 20.0f }, { "hicut", 20000.0f }, { "irmix", irMix } });
}

// Left output of processBlock for the input on both channels, in prepared-size blocks.
std::vector<float> renderLeft (CalvetraProcessor& p, const std::vector<float>& input)
{
    return run (p, both (input), { .sizes = { Internals::preparedBlockSize (p) } }).l;
}

// The peak within 24 samples of a position.
float peakNear (const std::vector<float>& x, int centre)
{
    return testsupport::peakAbs (x, static_cast<size_t> (centre - 24), static_cast<size_t> (centre + 25));
}

// Without a response IR MIX changes nothing, sample for sample.
TEST (StageInAudioPath, NoResponseMeansNoEffect)
{
    CalvetraProcessor withMix, withoutMix; // the message loop never runs: nothing gets loaded
    plainRepeats (withMix, 1.0f);
    plainRepeats (withoutMix, 0.0f);
    withMix.prepareToPlay (48000.0, 512);
    withoutMix.prepareToPlay (48000.0, 512);
    juce::Random rng (3);
    std::vector<float> input (48000);
    for (auto& x : input)
        x = 0.3f * (rng.nextFloat() * 2.0f - 1.0f);
    EXPECT_EQ (renderLeft (withMix, input), renderLeft (withoutMix, input));
    EXPECT_FALSE (withMix.irLoader.isReady());
}

// A response of two taps, 1 at 0 and 0.5 ten milliseconds later, at IR MIX 1:
// every repeat comes out with exactly those two taps and nothing of the plain
// repeat, and the next repeat is convolved from the plain line again, so no
// third tap (0.25 at 20 ms) ever builds up.
TEST (StageInAudioPath, FullMixConvolvesEachRepeatOnce)
{
    const auto response = irtest::writeWav ("two-taps.wav", irtest::makeContent (1, 1000, [] (int, int k)
    {
        return k == 0 ? 1.0f : (k == 480 ? 0.5f : 0.0f);
    }), 48000.0);
    CalvetraProcessor convolved, plain;
    for (auto* p : { &convolved, &plain })
    {
        ASSERT_TRUE (loadIr (*p, response.getFullPathName()));
        plainRepeats (*p, p == &convolved ? 1.0f : 0.0f);
        p->prepareToPlay (48000.0, 512);
    }
    const int delay = juce::roundToInt (convolved.currentDelayMs() * 48.0f);
    ASSERT_GT (delay, 2000);
    const int click = 9600; // the input gate and IR MIX are open by then
    std::vector<float> input (static_cast<size_t> (click + 4 * delay), 0.0f);
    input[static_cast<size_t> (click)] = 0.25f;

    const auto wet = renderLeft (convolved, input);
    const auto dry = renderLeft (plain, input);
    const float g = 1.0f / std::sqrt (1.25f); // energy normalisation of the two taps
    for (int repeat = 1; repeat <= 3; ++repeat)
    {
        SCOPED_TRACE ("repeat " + std::to_string (repeat));
        const int at = click + repeat * delay;
        const float plainPeak = peakNear (dry, at);
        ASSERT_GT (plainPeak, 0.01f);
        EXPECT_LT (peakNear (dry, at + 480), 0.01f * plainPeak);
        // 3 % covers the interpolation of a delay between samples.
        EXPECT_NEAR (peakNear (wet, at), g * plainPeak, 0.03f * plainPeak);
        EXPECT_NEAR (peakNear (wet, at + 480), 0.5f * g * plainPeak, 0.03f * plainPeak);
        EXPECT_LT (peakNear (wet, at + 960), 0.01f * plainPeak);
    }
}

// processBlock with the convolution running, and while it takes over a new
// response, never allocates.
TEST (StageInAudioPath, NoAllocationInProcessBlockWithTheConvolutionRunning)
{
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, "qv:1"));
    plainRepeats (p, 1.0f);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, Internals::preparedBlockSize (p));
    juce::MidiBuffer midi;
    juce::Random rng (9);
    std::size_t allocations = 0;
    for (int b = 0; b < 170; ++b)
    {
        if (b == 20)
            p.irLoader.request ("qv:7");
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < buffer.getNumSamples(); ++k)
                buffer.setSample (ch, k, 0.3f * (rng.nextFloat() * 2.0f - 1.0f));
        {
            testsupport::AllocationCounter::Scope scope;
            p.processBlock (buffer, midi);
            allocations += scope.count();
        }
        testsupport::pumpFor (3); // the timer, the job and the convolution's loader
    }
    EXPECT_EQ (p.irLoader.name(), "Cattedrale");
    EXPECT_EQ (allocations, 0u);
}
} // namespace
