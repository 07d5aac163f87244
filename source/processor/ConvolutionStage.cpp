#include "processor/CalvetraProcessor.h"

namespace
{
constexpr double kIrMixRampSeconds = 0.05;
// Below this IR MIX target (and not fading) the convolution is not worth running.
constexpr float kIrMixAudible = 0.0001f;

// A response posted by the loading job goes into the convolution here, on the
// audio thread: the convolution prepares it on its own loader thread and
// crossfades to it by itself. Moving the buffer neither allocates nor frees.
void installPostedResponse (CalvetraProcessor& p)
{
    p.irHandOver.take ([&p] (juce::AudioBuffer<float>& response, double rate)
    {
        p.convolution.loadImpulseResponse (std::move (response), rate,
                                           juce::dsp::Convolution::Stereo::yes,
                                           juce::dsp::Convolution::Trim::yes,
                                           juce::dsp::Convolution::Normalise::no);
    });
}
} // namespace

void CalvetraProcessor::prepareConvolutionStage()
{
    // Handed over before prepare, so that prepare makes it active at once.
    installPostedResponse (*this);
    irBuffer.setSize (2, maxBlockSize, false, true, false);
    convolution.prepare ({ currentSampleRate, static_cast<juce::uint32> (maxBlockSize), 2 });
    irMixGain.reset (currentSampleRate, kIrMixRampSeconds);
}

void CalvetraProcessor::runConvolutionStage (int numSamples)
{
    installPostedResponse (*this);

    const int n = juce::jmin (numSamples, irBuffer.getNumSamples(), wetBuffer.getNumSamples());
    const bool runs = irReady.load()
                      && (irMixGain.isSmoothing() || irMixGain.getTargetValue() > kIrMixAudible)
                      && n > 0 && wetBuffer.getNumChannels() >= 2;
    if (! runs)
    {
        // The fade moves on silently; the convolution is not fed.
        irMixGain.skip (juce::jmax (0, numSamples));
        return;
    }

    for (int ch = 0; ch < 2; ++ch)
        irBuffer.copyFrom (ch, 0, wetBuffer, ch, 0, n);

    juce::dsp::AudioBlock<float> block (irBuffer.getArrayOfWritePointers(), 2, 0, static_cast<size_t> (n));
    convolution.process (juce::dsp::ProcessContextReplacing<float> (block));

    auto* wetL = wetBuffer.getWritePointer (0);
    auto* wetR = wetBuffer.getWritePointer (1);
    const auto* irL = irBuffer.getReadPointer (0);
    const auto* irR = irBuffer.getReadPointer (1);
    for (int k = 0; k < n; ++k)
    {
        const float a = irMixGain.getNextValue();
        wetL[k] += (irL[k] - wetL[k]) * a;
        wetR[k] += (irR[k] - wetR[k]) * a;
    }
}
