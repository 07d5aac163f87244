// The convolution stage on the repeats: when it runs, the IR MIX fade, the
// switch between responses, and the audio thread's allocation budget.
#include "IrRig.h"
#include "IrTestFiles.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using irtest::Rig;
using irtest::Stereo;

// A response of one sample of -1: the stage's output is then
// wet + (-wet - wet) x a, so a constant wet of 1 shows the mix as (1 - out) / 2.
juce::File invertingResponse (double rate)
{
    return irtest::writeWav ("invert-" + juce::String (static_cast<int> (rate)) + ".wav",
                             irtest::makeContent (1, 1, [] (int, int) { return -1.0f; }), rate);
}

// The mix a, read back from the stage's output for a constant wet of 1.
double mixOf (float out) { return (1.0 - static_cast<double> (out)) / 2.0; }

Stereo noise (int length, juce::int64 seed)
{
    juce::Random rng (seed);
    Stereo s { std::vector<float> (static_cast<size_t> (length)), std::vector<float> (static_cast<size_t> (length)) };
    for (size_t k = 0; k < s.left.size(); ++k)
    {
        s.left[k] = rng.nextFloat() * 2.0f - 1.0f;
        s.right[k] = rng.nextFloat() * 2.0f - 1.0f;
    }
    return s;
}

TEST (ConvolutionStage, WithoutAResponseTheRepeatsPassAndNothingIsConvolved)
{
    Rig r; // no message loop yet: nothing requested has been loaded
    r.prepare();
    ASSERT_FALSE (r.p->irLoader.isReady());
    // Marks the convolution's work buffer: feeding the convolution would overwrite it.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (r.irBuffer().getWritePointer (ch), 7.0f, r.irBuffer().getNumSamples());
    r.irMixGain().setCurrentAndTargetValue (1.0f); // even a mix stuck at 1 changes nothing

    const auto in = noise (4096, 11);
    const auto out = r.runStage (in, 1.0f);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (r.irBuffer().findMinMax (ch, 0, r.irBuffer().getNumSamples()), juce::Range<float> (7.0f, 7.0f));
}

// IR MIX from 0 to 1 fades the convolved repeats in linearly over 50 ms at
// the processing rate; at 1 only the convolved repeats remain.
TEST (ConvolutionStage, MixFadesInLinearlyOverFiftyMilliseconds)
{
    const std::pair<double, int> cases[] = { { 48000.0, 2400 }, { 44100.0, 2205 }, { 96000.0, 4800 } };
    for (const auto& [rate, rampSamples] : cases)
    {
        SCOPED_TRACE (rate);
        Rig r;
        ASSERT_TRUE (r.load (invertingResponse (rate).getFullPathName()));
        r.prepare (rate, 512);
        const auto out = r.runStage (irtest::constant (rampSamples + 2000, 1.0f), 1.0f);
        // The ramp's float steps accumulate to at most a few 1e-5.
        for (int k = 0; k < rampSamples + 2000; ++k)
        {
            const double expected = k < rampSamples ? (k + 1.0) / rampSamples : 1.0;
            ASSERT_NEAR (mixOf (out.left[static_cast<size_t> (k)]), expected, 1e-4) << "sample " << k;
            ASSERT_EQ (out.left[static_cast<size_t> (k)], out.right[static_cast<size_t> (k)]);
        }
        EXPECT_NEAR (out.left.back(), -1.0f, 1e-6f);
    }
}

// A response that turns unready (a failed file) fades its convolved share out
// linearly over the 50 ms of IR MIX, then the stage stops and the plain repeats
// pass; a response ready again fades in from 0.
TEST (ConvolutionStage, NotReadyFadesOutAndFadesInAgain)
{
    Rig r;
    ASSERT_TRUE (r.load (invertingResponse (48000.0).getFullPathName()));
    r.prepare();
    r.irMixGain().setCurrentAndTargetValue (1.0f);
    EXPECT_NEAR (r.runStage (irtest::constant (512, 1.0f), 1.0f).left.back(), -1.0f, 1e-6f);

    ASSERT_TRUE (r.load (irtest::scratchFolder().getChildFile ("nessuno.wav").getFullPathName()));
    ASSERT_FALSE (r.p->irLoader.isReady());
    const auto gone = r.runStage (irtest::constant (4096, 1.0f), 1.0f);
    for (size_t k = 0; k < 2400; ++k)
        ASSERT_NEAR (mixOf (gone.left[k]), 1.0 - (static_cast<double> (k) + 1.0) / 2400.0, 1e-4) << "sample " << k;
    EXPECT_EQ (std::vector<float> (gone.left.begin() + 2400, gone.left.end()), std::vector<float> (4096 - 2400, 1.0f));
    EXPECT_EQ (gone.left, gone.right);
    EXPECT_FALSE (r.irMixGain().isSmoothing());

    ASSERT_TRUE (r.load (invertingResponse (48000.0).getFullPathName()));
    ASSERT_TRUE (r.p->irLoader.isReady());
    const auto back = r.runStage (irtest::constant (4096, 1.0f), 1.0f);
    EXPECT_NEAR (mixOf (back.left[0]), 1.0 / 2400.0, 1e-4);
    EXPECT_NEAR (mixOf (back.left[1199]), 0.5, 1e-3);
}

// Loading another response while IR MIX is up: the convolution crossfades
// from the old response to the new one, the stage keeps running throughout,
// and the repeats neither drop out nor jump.
TEST (ConvolutionStage, NewResponseWhileMixIsUpSwitchesWithoutAGap)
{
    Rig r;
    ASSERT_TRUE (r.load ("qv:9")); // unit impulse: the repeats as they are
    r.prepare();
    r.irMixGain().setCurrentAndTargetValue (1.0f);

    const int block = r.block();
    const int total = block * 160; // 1.7 s of audio
    Stereo tone { std::vector<float> (static_cast<size_t> (total)), {} };
    for (int k = 0; k < total; ++k)
        tone.left[static_cast<size_t> (k)] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * static_cast<float> (k) / 48000.0f);
    tone.right = tone.left;

    bool everUnready = false;
    int blocks = 0;
    const auto out = r.runStage (tone, 1.0f, [&]
    {
        if (++blocks == 20)
            r.request ("qv:2"); // "Telefono", while the tone plays
        everUnready = everUnready || ! r.p->irLoader.isReady();
        // Real time for the timer, the job and the convolution's loader.
        testsupport::pumpFor (3);
    });
    EXPECT_EQ (r.name(), "Telefono");
    EXPECT_FALSE (everUnready);

    // Level per block never falls under half of the quieter steady level,
    // and no step between samples exceeds what the louder tone makes.
    const auto rmsOf = [&] (int b)
    {
        double e = 0.0;
        for (int k = b * block; k < (b + 1) * block; ++k)
            e += static_cast<double> (out.left[static_cast<size_t> (k)]) * static_cast<double> (out.left[static_cast<size_t> (k)]);
        return std::sqrt (e / block);
    };
    const double before = rmsOf (15);
    const double after = rmsOf (155);
    EXPECT_GT (std::abs (after - before), 0.05 * before) << "the new response is heard";
    double largestStep = 0.0, steadyStep = 0.0;
    for (int k = 1; k < total; ++k)
    {
        const double step = std::abs (out.left[static_cast<size_t> (k)] - out.left[static_cast<size_t> (k - 1)]);
        largestStep = std::max (largestStep, step);
        if (k < 20 * block || k > 150 * block)
            steadyStep = std::max (steadyStep, step);
    }
    for (int b = 5; b < 160; ++b)
        ASSERT_GT (rmsOf (b), 0.5 * std::min (before, after)) << "block " << b;
    EXPECT_LT (largestStep, 1.2 * steadyStep);
}

// The stage through its whole life on the audio thread, taking over a newly
// loaded response included, never touches the heap.
TEST (ConvolutionStage, NoAllocationWhileRunningOrTakingOverAResponse)
{
    Rig r;
    ASSERT_TRUE (r.load ("qv:1"));
    r.prepare();
    r.irMixGain().setCurrentAndTargetValue (1.0f);
    const auto in = noise (r.block(), 5);
    r.runStage (in, 1.0f); // warm

    r.request ("qv:7");
    std::size_t allocations = 0;
    // 150 blocks with the message loop pumped between them: time for the job,
    // the convolution's loader and its crossfade.
    for (int b = 0; b < 150; ++b)
    {
        for (int k = 0; k < r.block(); ++k)
        {
            r.wetBuffer().setSample (0, k, in.left[static_cast<size_t> (k)]);
            r.wetBuffer().setSample (1, k, in.right[static_cast<size_t> (k)]);
        }
        {
            testsupport::AllocationCounter::Scope scope;
            r.irMixGain().setTargetValue (1.0f);
            r.runConvolutionStage (r.block());
            allocations += scope.count();
        }
        testsupport::pumpFor (3);
    }
    EXPECT_EQ (r.name(), "Cattedrale");
    EXPECT_EQ (allocations, 0u);
}
} // namespace
