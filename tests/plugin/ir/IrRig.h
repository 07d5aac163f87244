#pragma once

#include "processor/CalvetraProcessor.h"
#include "support/MessageLoop.h"
#include "support/ProcessorInternals.h"

#include <memory>
#include <vector>

// A real processor driven the way the product drives it: requests made through
// its loader, the loader's 100 ms timer and the loading job run by the message loop
// and the pool, audio run by the test.
namespace irtest
{
struct Stereo
{
    std::vector<float> left, right;
};

inline Stereo constant (int length, float value)
{
    return { std::vector<float> (static_cast<size_t> (length), value), std::vector<float> (static_cast<size_t> (length), value) };
}

struct Rig
{
    std::unique_ptr<CalvetraProcessor> p = std::make_unique<CalvetraProcessor>();

    void request (const juce::String& id) { p->irLoader.request (id); }

    juce::String name() const
    {
        return p->irLoader.name();
    }

    // Waits until a job for id has been started and has ended.
    bool settle (const juce::String& id)
    {
        return testsupport::waitFor ([&] { return p->irLoader.lastHandedOver() == id && ! p->irLoader.isLoading(); });
    }

    bool load (const juce::String& id)
    {
        request (id);
        return settle (id);
    }

    // As the host does. Preparing also makes the last handed-over response
    // active at once (the convolution's own prepare), so what follows
    // measures it without the crossfade from the one before.
    void prepare (double rate = 48000.0, int block = 512) { p->prepareToPlay (rate, block); }

    void setParam (const char* id, float raw)
    {
        auto* param = p->parameters().getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (raw));
    }

    // The convolution stage's own state inside the processor.
    using Internals = CalvetraProcessorInternals;
    int block() const { return Internals::preparedBlockSize (*p); }
    juce::AudioBuffer<float>& wetBuffer() { return Internals::wetBuffer (*p); }
    juce::AudioBuffer<float>& irBuffer() { return Internals::irBuffer (*p); }
    auto& irMixGain() { return Internals::irMixGain (*p); }
    void runConvolutionStage (int n) { Internals::runConvolutionStage (*p, n); }

    // Runs only the convolution stage on the given repeats, in blocks of the
    // prepared size, with the IR MIX target the audio path sets at each block
    // start (irmix while a response is ready, 0 otherwise).
    Stereo runStage (const Stereo& wet, float irMix, const std::function<void()>& betweenBlocks = {})
    {
        Stereo out;
        const int total = static_cast<int> (wet.left.size());
        for (int s0 = 0; s0 < total; s0 += block())
        {
            const int n = juce::jmin (block(), total - s0);
            for (int k = 0; k < n; ++k)
            {
                wetBuffer().setSample (0, k, wet.left[static_cast<size_t> (s0 + k)]);
                wetBuffer().setSample (1, k, wet.right[static_cast<size_t> (s0 + k)]);
            }
            irMixGain().setTargetValue (p->irLoader.isReady() ? irMix : 0.0f);
            runConvolutionStage (n);
            for (int k = 0; k < n; ++k)
            {
                out.left.push_back (wetBuffer().getSample (0, k));
                out.right.push_back (wetBuffer().getSample (1, k));
            }
            if (betweenBlocks)
                betweenBlocks();
        }
        return out;
    }

    // The stage's answer to a unit impulse on both sides at IR MIX 1, the
    // mix already at its target.
    Stereo stageImpulseResponse (int length)
    {
        auto in = constant (juce::jmax (1, length), 0.0f);
        in.left.front() = 1.0f;
        in.right.front() = 1.0f;
        irMixGain().setCurrentAndTargetValue (p->irLoader.isReady() ? 1.0f : 0.0f);
        return runStage (in, 1.0f);
    }
};

} // namespace irtest
