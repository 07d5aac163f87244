// The convolution stage on the repeats: when it runs, the IR MIX fade, the
// switch between responses, and the audio thread's allocation budget.
#include "plugin/ProcessorRig.h"
#include "IrTestFiles.h"

#include "support/AllocationCounter.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace plugintest;

namespace
{

// A response of one sample of -1: the stage's output is then
// wet + (-wet - wet) x a, so a constant wet of 1 shows the mix as (1 - out) / 2.
juce::File invertingResponse (double rate)
{
    return irtest::writeWav ("invert-" + juce::String (static_cast<int> (rate)) + ".wav",
                             irtest::makeContent (1, 1, [] (int, int) { return -1.0f; }), rate);
}

// The mix a, read back from the stage's output for a constant wet of 1.
double mixOf (float out) { return (1.0 - static_cast<double> (out)) / 2.0; }

Stereo randomStereo (int length, juce::int64 seed)
{
    juce::Random rng (seed);
    Stereo s (static_cast<size_t> (length));
    for (size_t k = 0; k < s.l.size(); ++k)
    {
        s.l[k] = rng.nextFloat() * 2.0f - 1.0f;
        s.r[k] = rng.nextFloat() * 2.0f - 1.0f;
    }
    return s;
}

TEST (ConvolutionStage, WithoutAResponseTheRepeatsPassAndNothingIsConvolved)
{
    CalvetraProcessor p; // no message loop yet: nothing requested has been loaded
    p.prepareToPlay (48000.0, 512);
    ASSERT_FALSE (p.irLoader.isReady());
    // Marks the convolution's work buffer: feeding the convolution would overwrite it.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (Internals::irBuffer (p).getWritePointer (ch), 7.0f, Internals::irBuffer (p).getNumSamples());
    Internals::irMixGain (p).setCurrentAndTargetValue (1.0f); // even a mix stuck at 1 changes nothing

    const auto in = randomStereo (4096, 11);
    const auto out = runStage (p, in, 1.0f);
    EXPECT_EQ (out.l, in.l);
    EXPECT_EQ (out.r, in.r);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (Internals::irBuffer (p).findMinMax (ch, 0, Internals::irBuffer (p).getNumSamples()), juce::Range<float> (7.0f, 7.0f));
}

// IR MIX from 0 to 1 fades the convolved repeats in linearly over 50 ms at
// the processing rate; at 1 only the convolved repeats remain.
TEST (ConvolutionStage, MixFadesInLinearlyOverFiftyMilliseconds)
{
    const std::pair<double, int> cases[] = { { 48000.0, 2400 }, { 44100.0, 2205 }, { 96000.0, 4800 } };
    for (const auto& [rate, rampSamples] : cases)
    {
        SCOPED_TRACE (rate);
        CalvetraProcessor p;
        ASSERT_TRUE (loadIr (p, invertingResponse (rate).getFullPathName()));
        p.prepareToPlay (rate, 512);
        const auto out = runStage (p, constant (rampSamples + 2000, 1.0f), 1.0f);
        // The ramp's float steps accumulate to at most a few 1e-5.
        for (int k = 0; k < rampSamples + 2000; ++k)
        {
            const double expected = k < rampSamples ? (k + 1.0) / rampSamples : 1.0;
            ASSERT_NEAR (mixOf (out.l[static_cast<size_t> (k)]), expected, 1e-4) << "sample " << k;
            ASSERT_EQ (out.l[static_cast<size_t> (k)], out.r[static_cast<size_t> (k)]);
        }
        EXPECT_NEAR (out.l.back(), -1.0f, 1e-6f);
    }
}

// A response that turns unready (a failed file) fades its convolved share out
// linearly over the 50 ms of IR MIX, then the stage stops and the plain repeats
// pass; a response ready again fades in from 0.
TEST (ConvolutionStage, NotReadyFadesOutAndFadesInAgain)
{
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, invertingResponse (48000.0).getFullPathName()));
    p.prepareToPlay (48000.0, 512);
    Internals::irMixGain (p).setCurrentAndTargetValue (1.0f);
    EXPECT_NEAR (runStage (p, constant (512, 1.0f), 1.0f).l.back(), -1.0f, 1e-6f);

    ASSERT_TRUE (loadIr (p, irtest::scratchFolder().getChildFile ("nessuno.wav").getFullPathName()));
    ASSERT_FALSE (p.irLoader.isReady());
    const auto gone = runStage (p, constant (4096, 1.0f), 1.0f);
    for (size_t k = 0; k < 2400; ++k)
        ASSERT_NEAR (mixOf (gone.l[k]), 1.0 - (static_cast<double> (k) + 1.0) / 2400.0, 1e-4) << "sample " << k;
    EXPECT_EQ (std::vector<float> (gone.l.begin() + 2400, gone.l.end()), std::vector<float> (4096 - 2400, 1.0f));
    EXPECT_EQ (gone.l, gone.r);
    EXPECT_FALSE (Internals::irMixGain (p).isSmoothing());

    ASSERT_TRUE (loadIr (p, invertingResponse (48000.0).getFullPathName()));
    ASSERT_TRUE (p.irLoader.isReady());
    const auto back = runStage (p, constant (4096, 1.0f), 1.0f);
    EXPECT_NEAR (mixOf (back.l[0]), 1.0 / 2400.0, 1e-4);
    EXPECT_NEAR (mixOf (back.l[1199]), 0.5, 1e-3);
}

// Loading another response while IR MIX is up: the convolution crossfades
// from the old response to the new one, the stage keeps running throughout,
// and the repeats neither drop out nor jump.
TEST (ConvolutionStage, NewResponseWhileMixIsUpSwitchesWithoutAGap)
{
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, "qv:9")); // unit impulse: the repeats as they are
    p.prepareToPlay (48000.0, 512);
    Internals::irMixGain (p).setCurrentAndTargetValue (1.0f);

    const int block = Internals::preparedBlockSize (p);
    const int total = block * 160; // 1.7 s of audio
    Stereo tone (static_cast<size_t> (total));
    for (int k = 0; k < total; ++k)
        tone.l[static_cast<size_t> (k)] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * static_cast<float> (k) / 48000.0f);
    tone.r = tone.l;

    bool everUnready = false;
    int blocks = 0;
    const auto out = runStage (p, tone, 1.0f, [&]
    {
        if (++blocks == 20)
            p.irLoader.request ("qv:2"); // "Telefono", while the tone plays
        everUnready = everUnready || ! p.irLoader.isReady();
        // Real time for the timer, the job and the convolution's loader.
        testsupport::pumpFor (3);
    });
    EXPECT_EQ (p.irLoader.name(), "Telefono");
    EXPECT_FALSE (everUnready);

    // Level per block never falls under half of the quieter steady level,
    // and no step between samples exceeds what the louder tone makes.
    const auto rmsOf = [&] (int b) { return testsupport::rms (out.l, static_cast<size_t> (b * block), static_cast<size_t> ((b + 1) * block)); };
    const double before = rmsOf (15);
    const double after = rmsOf (155);
    EXPECT_GT (std::abs (after - before), 0.05 * before) << "the new response is heard";
    double largestStep = 0.0, steadyStep = 0.0;
    for (int k = 1; k < total; ++k)
    {
        const double step = std::abs (out.l[static_cast<size_t> (k)] - out.l[static_cast<size_t> (k - 1)]);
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
    CalvetraProcessor p;
    ASSERT_TRUE (loadIr (p, "qv:1"));
    p.prepareToPlay (48000.0, 512);
    Internals::irMixGain (p).setCurrentAndTargetValue (1.0f);
    const auto in = randomStereo (Internals::preparedBlockSize (p), 5);
    runStage (p, in, 1.0f); // warm

    p.irLoader.request ("qv:7");
    std::size_t allocations = 0;
    // 150 blocks with the message loop pumped between them: time for the job,
    // the convolution's loader and its crossfade.
    for (int b = 0; b < 150; ++b)
    {
        for (int k = 0; k < Internals::preparedBlockSize (p); ++k)
        {
            Internals::wetBuffer (p).setSample (0, k, in.l[static_cast<size_t> (k)]);
            Internals::wetBuffer (p).setSample (1, k, in.r[static_cast<size_t> (k)]);
        }
        {
            testsupport::AllocationCounter::Scope scope;
            Internals::irMixGain (p).setTargetValue (1.0f);
            Internals::runConvolutionStage (p, Internals::preparedBlockSize (p));
            allocations += scope.count();
        }
        testsupport::pumpFor (3);
    }
    EXPECT_EQ (p.irLoader.name(), "Cattedrale");
    EXPECT_EQ (allocations, 0u);
}
} // namespace
