#include "processor/CalvetraProcessor.h"

// Placeholder audio path: passes audio through until the delay engine lands.
void CalvetraProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    maxBlockSize = juce::jmax (64, samplesPerBlock);
    currentSampleRate = sampleRate;
}

void CalvetraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    if (buffer.getNumSamples() == 0 || getTotalNumOutputChannels() == 0)
        return;
    captureHostTempo();
}
