/*
 * Runs audio through a plug-in offline. setChannelLayout() has to come first, because
 * renderThrough() sizes its buffers from the channel counts the plug-in then reports. Each block
 * is copied from the source into a work buffer, processed in place and copied to the result, with
 * silence fed in once the source has ended.
 */
#include "Rendering.h"

#include "RenderPlayHead.h"

#include <cmath>

namespace render
{
bool setChannelLayout (juce::AudioPluginInstance& plugin, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // A plug-in without an input bus would refuse a layout that names one, so only the output is
    // asked for.
    if (plugin.getBusCount (true) == 0)
        layout.inputBuses.clear();
    return plugin.setBusesLayout (layout);
}

RenderResult renderThrough (juce::AudioPluginInstance& plugin, const RenderJob& job)
{
    const auto& source = *job.source;
    const int inChannels = plugin.getTotalNumInputChannels();
    const int outChannels = plugin.getTotalNumOutputChannels();
    // processBlock reads and writes the same buffer, so it needs room for the larger of the two
    // sides.
    const int width = std::max (inChannels, outChannels);
    const int sourceLength = source.getNumSamples();
    const int total = sourceLength + job.tailSamples;
    const int block = job.blockSize;

    RenderResult result;
    result.audio.setSize (outChannels, total);
    result.audio.clear();

    RenderPlayHead playHead (job.sampleRate, job.bpm);
    plugin.setPlayHead (&playHead);
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (job.sampleRate, block);

    juce::AudioBuffer<float> work (width, block);
    juce::MidiBuffer midi;
    double spent = 0.0;

    for (int start = 0; start < total; start += block)
    {
        // The last block may be short: a total of 1000 with blocks of 512 gives 512, then 488.
        const int n = std::min (block, total - start);
        work.clear();
        // The source's channels feed the input bus; a mono source feeds every input channel.
        for (int c = 0; c < inChannels && source.getNumChannels() > 0; ++c)
        {
            const int from = std::min (c, source.getNumChannels() - 1);
            // Zero or less once the source has ended, which leaves the cleared buffer silent for
            // the tail.
            const int count = std::max (0, std::min (n, sourceLength - start));
            if (count > 0)
                work.copyFrom (c, 0, source, from, start, count);
        }

        // Refers to work's memory without copying, so a short last block shows the plug-in just n
        // samples.
        juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), width, n);
        playHead.setSamplePosition (start);
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        plugin.processBlock (view, midi);
        spent += juce::Time::getMillisecondCounterHiRes() - t0;
        // Events the plug-in left in the buffer must not come back as input to the next block.
        midi.clear();

        for (int c = 0; c < outChannels; ++c)
        {
            const float* in = view.getReadPointer (c);
            float* out = result.audio.getWritePointer (c, start);
            for (int i = 0; i < n; ++i)
            {
                const bool finite = std::isfinite (in[i]);
                result.nonFiniteSamples += finite ? 0 : 1;
                out[i] = finite ? in[i] : 0.0f;
            }
        }

        // On the last block start + n equals total, so the final call gets exactly 1.
        if (job.progress)
            job.progress (static_cast<double> (start + n) / total);
    }

    plugin.releaseResources();
    // playHead is a local, so the plug-in must not keep its address after this returns.
    plugin.setPlayHead (nullptr);
    result.processSeconds = spent / 1000.0;
    return result;
}
} // namespace render
