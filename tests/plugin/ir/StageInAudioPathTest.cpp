// The convolution stage inside the whole audio path: processBlock with the
// delay loop before it and the cut filters and mix after it.
#include "IrRig.h"
#include "IrTestFiles.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using irtest::Rig;

// DIGITAL with nothing moving: no modulation, saturation, smear or cut
// filters, repeats only (MIX 1), a gentle feedback.
void plainRepeats (Rig& r, float irMix)
{
    const std::pair<const char*, float> settings[] = {
        { "mode", 0.0f }, { "sync", 0.0f }, { "time", 0.3f }, { "repeats", 0.5f }, { "mix", 1.0f },
        { "filter", 0.5f }, { "grit", 0.0f }, { "depth", 0.0f }, { "p1", 0.0f }, { "p2", 0.0f },
        { "spread", 0.5f }, { "on", 1.0f }, { "infinite", 0.0f }, { "wet100", 0.0f },
        { "lowcut", 20.0f }, { "hicut", 20000.0f }, { "irmix", irMix },
    };
    for (const auto& [id, value] : settings)
        r.setParam (id, value);
}

// Left output of processBlock for the given left/right input, in prepared-size blocks.
std::vector<float> render (Rig& r, const std::vector<float>& input)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, r.block());
    juce::MidiBuffer midi;
    const int total = static_cast<int> (input.size());
    for (int s0 = 0; s0 < total; s0 += r.block())
    {
        const int n = juce::jmin (r.block(), total - s0);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + s0, n);
        r.p->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return out;
}

float peakNear (const std::vector<float>& x, int centre, int halfWidth = 24)
{
    float m = 0.0f;
    for (int k = centre - halfWidth; k <= centre + halfWidth; ++k)
        if (k >= 0 && k < static_cast<int> (x.size()))
            m = std::max (m, std::abs (x[static_cast<size_t> (k)]));
    return m;
}

// Without a response IR MIX changes nothing, sample for sample.
TEST (StageInAudioPath, NoResponseMeansNoEffect)
{
    Rig withMix, withoutMix; // the message loop never runs: nothing gets loaded
    plainRepeats (withMix, 1.0f);
    plainRepeats (withoutMix, 0.0f);
    withMix.prepare();
    withoutMix.prepare();
    juce::Random rng (3);
    std::vector<float> input (48000);
    for (auto& x : input)
        x = 0.3f * (rng.nextFloat() * 2.0f - 1.0f);
    EXPECT_EQ (render (withMix, input), render (withoutMix, input));
    EXPECT_FALSE (withMix.p->irLoader.isReady());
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
    Rig convolved, plain;
    for (auto* r : { &convolved, &plain })
    {
        ASSERT_TRUE (r->load (response.getFullPathName()));
        plainRepeats (*r, r == &convolved ? 1.0f : 0.0f);
        r->prepare();
    }
    const int delay = juce::roundToInt (convolved.p->currentDelayMs() * 48.0f);
    ASSERT_GT (delay, 2000);
    const int click = 9600; // the input gate and IR MIX are open by then
    std::vector<float> input (static_cast<size_t> (click + 4 * delay), 0.0f);
    input[static_cast<size_t> (click)] = 0.25f;

    const auto wet = render (convolved, input);
    const auto dry = render (plain, input);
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
    Rig r;
    ASSERT_TRUE (r.load ("qv:1"));
    plainRepeats (r, 1.0f);
    r.prepare();

    juce::AudioBuffer<float> buffer (2, r.block());
    juce::MidiBuffer midi;
    juce::Random rng (9);
    std::size_t allocations = 0;
    for (int b = 0; b < 170; ++b)
    {
        if (b == 20)
            r.request ("qv:7");
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < buffer.getNumSamples(); ++k)
                buffer.setSample (ch, k, 0.3f * (rng.nextFloat() * 2.0f - 1.0f));
        {
            testsupport::AllocationCounter::Scope scope;
            r.p->processBlock (buffer, midi);
            allocations += scope.count();
        }
        testsupport::pumpFor (3); // the timer, the job and the convolution's loader
    }
    EXPECT_EQ (r.name(), "Cattedrale");
    EXPECT_EQ (allocations, 0u);
}
} // namespace
