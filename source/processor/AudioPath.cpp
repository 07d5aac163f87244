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

// Lengths of the transitions' ramps: a cut filter fading in from OFF or out to
// it, the wet output fading out (and in again) around a restored state, the
// host's bypass in either direction.
constexpr float kCutFadeSeconds = 0.01f;
constexpr float kStateFadeSeconds = 0.02f;
constexpr float kBypassSeconds = 0.02f;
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
    // Offline, the audio may run faster than DUAL's lines could be made on
    // demand: then they are made here and kept.
    engine.provideLinesFor (cv::machineIndex (raw (pMode)), isNonRealtime());

    for (auto* b : { &wetBuffer, &irBuffer, &inBuffer })
    {
        b->setSize (2, maxBlockSize);
        b->clear();
    }
    dryGain.reset (sampleRate, 0.03);
    wetGain.reset (sampleRate, 0.03);

    // A host rendering offline runs the audio at once, faster than the
    // background loading; so may any LV2 host (hosts built on JUCE make a new
    // LV2 instance at every prepare, and its wrapper cannot tell). The
    // requested response is loaded first, so the convolution is built with it
    // below and heard from the first sample.
    if (isNonRealtime() || wrapperType == wrapperType_LV2)
        irLoader.settle();
    prepareConvolutionStage();

    const juce::dsp::ProcessSpec processSpec { sampleRate, (juce::uint32) maxBlockSize, 2 };
    lowCut.prepare (processSpec);
    lowCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCut.prepare (processSpec);
    highCut.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowCut.reset();
    highCut.reset();

    cv::prepareWetLimiter (outLim, (float) sampleRate);

    // The transitions' ramps rest where they were headed; a restore made before
    // this is applied at once.
    for (auto* b : { &cutBuffer, &bypassBuffer })
    {
        b->setSize (2, maxBlockSize);
        b->clear();
    }
    lowCutBlend.prepare ((float) sampleRate, kCutFadeSeconds);
    highCutBlend.prepare ((float) sampleRate, kCutFadeSeconds);
    stateFade.setTarget (true);
    stateFade.prepare ((float) sampleRate, kStateFadeSeconds);
    bypassRamp.prepare ((float) sampleRate, kBypassSeconds);
    restoresTaken = restoresBegun.load();
    heardValid = false;
}

CalvetraProcessor::PathSettings CalvetraProcessor::readSettings() const noexcept
{
    auto finiteOr = [] (float x, float fallback) { return std::isfinite (x) ? x : fallback; };

    PathSettings s;
    s.engine.machine = cv::machineIndex (raw (pMode));
    s.engine.delayMs = currentDelayMs();
    s.engine.repeats = raw (pRepeats);
    s.engine.filter = raw (pFilter);
    s.engine.grit = raw (pGrit);
    s.engine.speed = raw (pSpeed);
    s.engine.depth = raw (pDepth);
    s.engine.p1 = raw (pP1);
    s.engine.p2 = raw (pP2);
    s.engine.spread = raw (pSpread);
    s.engine.infinite = raw (pInfinite) > 0.5f;
    s.engine.on = raw (pOn) > 0.5f;
    s.mix = cv::mixTargets (raw (pMix), raw (pWet100) > 0.5f);
    s.irMix = irLoader.isReady() ? juce::jlimit (0.0f, 1.0f, finiteOr (raw (pIrMix), 0.0f)) : 0.0f;
    s.lowHz = finiteOr (raw (pLowCut), 20.0f);
    s.highHz = finiteOr (raw (pHighCut), 20000.0f);
    return s;
}

void CalvetraProcessor::applySettings (const PathSettings& s) noexcept
{
    engine.beginBlock (s.engine);
    dryGain.setTargetValue (s.mix.dry);
    wetGain.setTargetValue (s.mix.wet);
    irMixGain.setTargetValue (s.irMix);

    // A cut filter leaving OFF starts from silence rather than from whatever it
    // held when it was last used; the fade in hides its settling.
    const bool lowOn = s.lowHz > 20.5f;
    const bool highOn = s.highHz < 19950.0f;
    if (lowOn && lowCutBlend.isIdle())
        lowCut.reset();
    if (highOn && highCutBlend.isIdle())
        highCut.reset();
    lowCutBlend.setTarget (lowOn);
    highCutBlend.setTarget (highOn);

    // The cut filters' corners stay below 0.45 x sr; a corner is worked out again
    // (a tangent) only when it moves.
    const float nyquistCap = 0.45f * (float) currentSampleRate;
    const float lowCorner = juce::jlimit (1.0f, nyquistCap, s.lowHz);
    const float highCorner = juce::jlimit (1.0f, nyquistCap, s.highHz);
    if (lowCut.getCutoffFrequency() != lowCorner)
        lowCut.setCutoffFrequency (lowCorner);
    if (highCut.getCutoffFrequency() != highCorner)
        highCut.setCutoffFrequency (highCorner);
}

void CalvetraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    bypassRamp.setTarget (true);
    runEffect (buffer);
}

void CalvetraProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bypassRamp.setTarget (false);
    if (! bypassRamp.isOff() && engine.isPrepared())
    {
        runEffect (buffer);
        return;
    }

    // Bypassed: the input passes as the framework passes it; meanwhile the path
    // forgets what it held (the lines over the first blocks, see Engine::restarting).
    if (engine.isPrepared() && wetBuffer.getNumChannels() >= 2)
    {
        juce::ScopedNoDenormals noDenormals;
        if (! clearedWhileBypassed)
        {
            engine.reset();
            convolution.reset();
            lowCut.reset();
            highCut.reset();
            outLim.level = 0.0f;
            clearedWhileBypassed = true;
        }
        // Nothing is heard to fade from: a state restored meanwhile is taken at once.
        const auto begun = restoresBegun.load (std::memory_order_acquire);
        if (restoresEnded.load (std::memory_order_acquire) == begun)
        {
            restoresTaken = begun;
            stateFade.setTarget (true);
            stateFade.jumpToTarget();
        }
        for (int s0 = 0; s0 < buffer.getNumSamples(); s0 += maxBlockSize)
            if (! engine.restarting (wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), juce::jmin (maxBlockSize, buffer.getNumSamples() - s0)))
                break;
    }
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void CalvetraProcessor::runEffect (juce::AudioBuffer<float>& buffer)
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

    clearedWhileBypassed = false;
    const int numIn = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

    // A restored state: the wet output fades out on the settings heard so far, the
    // state is applied while it is silent (and, should the restore still be under
    // way on another thread, held silent until it has ended), then fades in. The
    // parameters are read once per span: once per block but around a restore.
    for (int s0 = 0; s0 < numSamples;)
    {
        int length = numSamples - s0;
        const auto begun = restoresBegun.load (std::memory_order_acquire);
        if (begun != restoresTaken && ! heardValid)
            restoresTaken = begun; // nothing heard yet to fade from
        if (begun != restoresTaken)
        {
            stateFade.setTarget (false);
            if (stateFade.isOff() && restoresEnded.load (std::memory_order_acquire) == begun)
            {
                restoresTaken = begun;
                stateFade.setTarget (true);
                heard = readSettings();
            }
            else if (! stateFade.isOff())
            {
                length = juce::jmin (length, stateFade.remaining());
            }
        }
        else
        {
            heard = readSettings();
        }
        applySettings (heard);
        if (! heardValid)
        {
            // The first span after prepareToPlay: the cut filters are as set, no fade.
            lowCutBlend.jumpToTarget();
            highCutBlend.jumpToTarget();
            heardValid = true;
        }
        runSpan (buffer, s0, length, numIn, numOut);
        s0 += length;
    }

    for (int c = 2; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);
}

void CalvetraProcessor::runCutFilter (juce::dsp::StateVariableTPTFilter<float>& filter, cv::SoftRamp& blend, int n) noexcept
{
    juce::dsp::AudioBlock<float> wetBlock (wetBuffer.getArrayOfWritePointers(), 2, 0, (size_t) n);
    juce::dsp::ProcessContextReplacing<float> wetContext (wetBlock);
    if (blend.isOn() && blend.target())
    {
        filter.process (wetContext);
        return;
    }
    for (int ch = 0; ch < 2; ++ch)
        cutBuffer.copyFrom (ch, 0, wetBuffer, ch, 0, n);
    filter.process (wetContext);
    cv::blendBy (blend, cutBuffer.getReadPointer (0), cutBuffer.getReadPointer (1),
                 wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1), n);
}

void CalvetraProcessor::runSpan (juce::AudioBuffer<float>& buffer, int from, int length, int numIn, int numOut) noexcept
{
    float* inL = inBuffer.getWritePointer (0);
    float* inR = inBuffer.getWritePointer (1);
    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    const float* gain = engine.gainBuf.data();

    for (int s0 = from; s0 < from + length; s0 += maxBlockSize)
    {
        const int n = juce::jmin (maxBlockSize, from + length - s0);

        // While the bypass ramps, the input as the host gave it, for the blend at the end.
        const bool bypassMoves = ! bypassRamp.isOn() || ! bypassRamp.target();
        if (bypassMoves)
            for (int ch = 0; ch < 2; ++ch)
            {
                if (ch < numIn)
                    bypassBuffer.copyFrom (ch, 0, buffer, ch, s0, n);
                else
                    bypassBuffer.clear (ch, 0, n);
            }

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
        const bool lowRuns = ! lowCutBlend.isIdle();
        const bool highRuns = ! highCutBlend.isIdle();
        const bool plainWet = ! convolves && ! lowRuns && ! highRuns;
        bool faulty = engine.process (inL, inR, wetL, wetR, n, plainWet ? &outLim : nullptr);

        runConvolutionStage (n, convolves);

        if (! plainWet)
        {
            if (lowRuns)
                runCutFilter (lowCut, lowCutBlend, n);
            if (highRuns)
                runCutFilter (highCut, highCutBlend, n);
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

        if (! stateFade.isResting() || stateFade.isOff())
            cv::fadeBy (stateFade, wetL, wetR, n);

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

        // The bypass: from the effect to the input as it came, or back; through
        // the knee, as every output of the effect (the input passes unbounded only
        // once the ramp has ended).
        if (bypassMoves)
        {
            float* right = numOut > 1 ? outR : bypassBuffer.getWritePointer (1); // mono: a blend nobody hears
            cv::blendBy (bypassRamp, bypassBuffer.getReadPointer (0), bypassBuffer.getReadPointer (1), outL, right, n);
            for (int k = 0; k < n; ++k)
            {
                outL[k] = cv::outputKnee (outL[k]);
                right[k] = cv::outputKnee (right[k]);
            }
        }
    }
}
