#include "processor/CalvetraProcessor.h"

namespace
{
constexpr double kIrMixRampSeconds = 0.05;
// Below this IR MIX target (and not fading) the convolution is not worth running.
constexpr float kIrMixAudible = 0.0001f;
} // namespace

void CalvetraProcessor::prepareConvolutionStage()
{
    irBuffer.setSize (2, maxBlockSize, false, true, false);
    // Builds the last loaded response for this rate, heard at once.
    convolution.prepare (currentSampleRate);
    irMixGain.reset (currentSampleRate, kIrMixRampSeconds);
}

bool CalvetraProcessor::convolutionRuns (int numSamples) const noexcept
{
    const int n = juce::jmin (numSamples, irBuffer.getNumSamples(), wetBuffer.getNumSamples());
    // A response that goes away (unreadable, so no longer ready) stays in the
    // convolution while IR MIX fades its share out, and while the settings heard
    // still hold IR MIX up: a restore's fade-out runs on the settings it began
    // with, even when the loading has already failed.
    const bool audible = irMixGain.isSmoothing() || irMixGain.getTargetValue() > kIrMixAudible;
    const bool hasWork = audible && (irLoader.isReady() || convolution.heardLength() > 0);
    return hasWork && n > 0 && wetBuffer.getNumChannels() >= 2;
}

void CalvetraProcessor::runConvolutionStage (int numSamples, bool runs)
{
    const int n = juce::jmin (numSamples, irBuffer.getNumSamples(), wetBuffer.getNumSamples());
    if (! runs)
    {
        // The fade moves on silently; the convolution is not fed.
        irMixGain.skip (juce::jmax (0, numSamples));
        return;
    }

    for (int ch = 0; ch < 2; ++ch)
        irBuffer.copyFrom (ch, 0, wetBuffer, ch, 0, n);

    // In place; takes over a newly built response with its own crossfade.
    convolution.process (irBuffer.getWritePointer (0), irBuffer.getWritePointer (1), n);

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
