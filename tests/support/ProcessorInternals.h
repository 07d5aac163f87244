#pragma once

// What in-process tests of exact internals reach inside a CalvetraProcessor:
// the engine's state, the output limiter, the convolution stage driven on its
// own, the prepared block size and the flags a test resets between rounds.

#include "processor/CalvetraProcessor.h"

#include <atomic>
#include <memory>

struct CalvetraProcessorInternals
{
    static cv::Engine& engine (CalvetraProcessor& p) { return p.engine; }
    static cv::Env& outputLimiter (CalvetraProcessor& p) { return p.outLim; }
    static int preparedBlockSize (const CalvetraProcessor& p) { return p.maxBlockSize; }

    static juce::AudioBuffer<float>& wetBuffer (CalvetraProcessor& p) { return p.wetBuffer; }
    static juce::AudioBuffer<float>& irBuffer (CalvetraProcessor& p) { return p.irBuffer; }
    static auto& irMixGain (CalvetraProcessor& p) { return p.irMixGain; }
    static void runConvolutionStage (CalvetraProcessor& p, int numSamples) { p.runConvolutionStage (numSamples, p.convolutionRuns (numSamples)); }

    static std::atomic<bool>& sendModeLocked (CalvetraProcessor& p) { return p.sendModeLocked; }
    static std::weak_ptr<std::atomic<bool>> aliveFlag (const CalvetraProcessor& p) { return p.alive; }
};
