#include "processor/CalvetraProcessor.h"

#include "engine/WetOutput.h"
#include "shared/MachineNames.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// IDs in the processor's host order (its Param).
constexpr const char* kParamIds[] = {
    "mode", "time", "repeats", "mix", "filter", "grit", "speed", "depth", "p1", "p2",
    "on", "infinite", "sync", "wet100", "spread", "lowcut", "hicut", "irmix"
};

constexpr double kFallbackRate = 48000.0; // Hz, for a host that reports no usable rate
// Bounds on what a host may ask for: the fastest audio interfaces run at 768 kHz,
// and each 16.4 s delay line grows with the rate (1 GB at 10 MHz; past 131 MHz its
// length no longer fits an int). Longer host blocks are processed in pieces.
constexpr double kMaxRate = 768000.0;  // Hz
constexpr int kMaxPreparedBlock = 65536; // samples
} // namespace

std::array<std::atomic<float>*, CalvetraProcessor::pCount> CalvetraProcessor::lookUpRawParams (juce::AudioProcessorValueTreeState& tree)
{
    static_assert (std::size (kParamIds) == pCount);
    std::array<std::atomic<float>*, pCount> refs {};
    for (size_t i = 0; i < pCount; ++i)
    {
        refs[i] = tree.getRawParameterValue (kParamIds[i]);
        jassert (refs[i] != nullptr);
    }
    return refs;
}

void CalvetraProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = kFallbackRate;
    sampleRate = std::min (sampleRate, kMaxRate);

    maxBlockSize = juce::jlimit (64, kMaxPreparedBlock, samplesPerBlock);
    currentSampleRate = sampleRate;

    engine.prepare (sampleRate, maxBlockSize);

    for (auto* b : { &wetBuffer, &irBuffer, &inBuffer })
    {
        b->setSize (2, maxBlockSize);
        b->clear();
    }
    dryGain.reset (sampleRate, 0.03);
    wetGain.reset (sampleRate, 0.03);

    prepareConvolutionStage();

    const juce::dsp::ProcessSpec processSpec { sampleRate, (juce::uint32) maxBlockSize, 2 };
    lowCut.prepare (processSpec);
    lowCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCut.prepare (processSpec);
    highCut.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowCut.reset();
    highCut.reset();

    cv::prepareWetLimiter (outLim, (float) sampleRate);
}

void CalvetraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (numSamples <= 0 || numOut <= 0)
        return;

    captureHostTempo();

    // Never prepared: there is nothing to run the repeats in; the audio passes as it came.
    if (! engine.isPrepared() || wetBuffer.getNumChannels() < 2)
        return;

    auto finiteOr = [] (float x, float fallback) { return std::isfinite (x) ? x : fallback; };

    cv::EngineParams params;
    params.machine = cv::machineIndex (raw (pMode));
    params.delayMs = currentDelayMs();
    params.repeats = raw (pRepeats);
    params.filter = raw (pFilter);
    params.grit = raw (pGrit);
    params.speed = raw (pSpeed);
    params.depth = raw (pDepth);
    params.p1 = raw (pP1);
    params.p2 = raw (pP2);
    params.spread = raw (pSpread);
    params.infinite = raw (pInfinite) > 0.5f;
    params.on = raw (pOn) > 0.5f;
    engine.beginBlock (params);

    const auto targets = cv::mixTargets (raw (pMix), raw (pWet100) > 0.5f);
    dryGain.setTargetValue (targets.dry);
    wetGain.setTargetValue (targets.wet);
    irMixGain.setTargetValue (irLoader.isReady() ? juce::jlimit (0.0f, 1.0f, finiteOr (raw (pIrMix), 0.0f)) : 0.0f);

    // The cut filters' corners stay below 0.45 x sr.
    const float nyquistCap = 0.45f * (float) currentSampleRate;
    const float lowHz = finiteOr (raw (pLowCut), 20.0f);
    const float highHz = finiteOr (raw (pHighCut), 20000.0f);
    const bool lowOn = lowHz > 20.5f;
    const bool highOn = highHz < 19950.0f;
    // A corner is worked out again (a tangent) only when it moves.
    const float lowCorner = juce::jlimit (1.0f, nyquistCap, lowHz);
    const float highCorner = juce::jlimit (1.0f, nyquistCap, highHz);
    if (lowCut.getCutoffFrequency() != lowCorner)
        lowCut.setCutoffFrequency (lowCorner);
    if (highCut.getCutoffFrequency() != highCorner)
        highCut.setCutoffFrequency (highCorner);

    const int numIn = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    float* inL = inBuffer.getWritePointer (0);
    float* inR = inBuffer.getWritePointer (1);
    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    const float* gain = engine.gainBuf.data();

    for (int s0 = 0; s0 < numSamples; s0 += maxBlockSize)
    {
        const int n = juce::jmin (maxBlockSize, numSamples - s0);

        // Input copy: mono feeds both channels, no input is silence.
        if (numIn == 0)
        {
            std::fill (inL, inL + n, 0.0f);
            std::fill (inR, inR + n, 0.0f);
        }
        else
        {
            const float* srcL = buffer.getReadPointer (0, s0);
            const float* srcR = buffer.getReadPointer (numIn > 1 ? 1 : 0, s0);
            cv::sanitiseInputs (srcL, inL, n, engine.avx2);
            cv::sanitiseInputs (srcR, inR, n, engine.avx2);
        }

        // With no convolution and no cut filter after it, the engine runs the wet
        // guard and limiter inside its loop.
        const bool convolves = convolutionRuns (n);
        const bool plainWet = ! convolves && ! lowOn && ! highOn;
        bool faulty = engine.process (inL, inR, wetL, wetR, n, plainWet ? &outLim : nullptr);

        runConvolutionStage (n, convolves);

        if (! plainWet)
        {
            juce::dsp::AudioBlock<float> wetBlock (wetBuffer.getArrayOfWritePointers(), 2, 0, (size_t) n);
            juce::dsp::ProcessContextReplacing<float> wetContext (wetBlock);
            if (lowOn)
                lowCut.process (wetContext);
            if (highOn)
                highCut.process (wetContext);
            faulty = cv::guardAndLimitWet (outLim, wetL, wetR, n);
        }

        if (faulty)
        {
            // Something in the path went non-finite: start it again from silence.
            engine.reset();
            convolution.reset();
            lowCut.reset();
            highCut.reset();
        }

        // Final mix: dry x gain (SWELL) + wet, then the knee. The plain sums come
        // first, four frames at a time while the gains hold still; the knee pass
        // runs only when a sample needs it.
        float* outL = buffer.getWritePointer (0, s0);
        float* outR = numOut > 1 ? buffer.getWritePointer (1, s0) : inR; // mono: R in place of its input copy
        bool needsKnee = false;
        if (! dryGain.isSmoothing() && ! wetGain.isSmoothing())
        {
            const float dry = dryGain.getTargetValue();
            const float wet = wetGain.getTargetValue();
            dryGain.skip (n);
            wetGain.skip (n);
            needsKnee = cv::mixSteady (inL, inR, gain, wetL, wetR, dry, wet, outL, outR, n, engine.avx2);
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                const float dry = dryGain.getNextValue();
                const float wet = wetGain.getNextValue();
                const float l = inL[k] * dry * gain[k] + wetL[k] * wet;
                const float r = inR[k] * dry * gain[k] + wetR[k] * wet;
                outL[k] = l;
                outR[k] = r;
                needsKnee |= ! (std::fabs (l) <= 0.891f) | ! (std::fabs (r) <= 0.891f);
            }
        }
        if (needsKnee)
            for (int k = 0; k < n; ++k)
            {
                outL[k] = cv::outputKnee (outL[k]);
                outR[k] = cv::outputKnee (outR[k]);
            }
        if (numOut == 1)
            for (int k = 0; k < n; ++k)
                outL[k] = 0.5f * (outL[k] + outR[k]);
    }

    for (int c = 2; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);
}
