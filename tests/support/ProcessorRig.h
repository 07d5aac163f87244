#pragma once

// Drives a CalvetraProcessor in-process as a host does: a play head with a fixed
// tempo, parameters set by ID as host gestures, and stereo audio fed through
// processBlock one host block after another.

#include "processor/CalvetraProcessor.h"
#include "support/Stereo.h"

#include <algorithm>
#include <cstddef>

namespace testsupport
{
// A play head that reports a fixed tempo, as a host's transport does.
struct FixedTempo : juce::AudioPlayHead
{
    double bpm = 120.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

// The host's transport reports a tempo, as with its next block: one
// one-sample block of silence through processBlock under a play head at bpm.
inline void reportTempo (CalvetraProcessor& p, double bpm)
{
    FixedTempo head;
    head.bpm = bpm;
    auto* previous = p.getPlayHead();
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 1);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    p.setPlayHead (previous);
}

struct Setting
{
    const char* id;
    float value; // plain value
};

// Sets the parameter `id` to a plain value in one host gesture; false when the
// processor has no such parameter.
inline bool setPlain (CalvetraProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters().getParameter (id);
    if (param == nullptr)
        return false;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
    param->endChangeGesture();
    return true;
}

struct DirectCall
{
    template <typename Process>
    void operator() (const Process& process) const
    {
        process();
    }
};

// Feeds n samples through processBlock in host blocks of at most maxBlock:
// blockEnd (s0) makes what the host changes before the block at s0 and returns
// where that block ends. call (process) runs each processBlock, so a test can
// wrap it. outR may be null when only the left output is wanted.
template <typename BlockEnd, typename Call = DirectCall>
inline void runHostBlocks (CalvetraProcessor& p, const float* inL, const float* inR, float* outL, float* outR,
                           std::size_t n, int maxBlock, BlockEnd blockEnd, Call call = {})
{
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    for (std::size_t s0 = 0; s0 < n;)
    {
        const std::size_t end = blockEnd (s0);
        const int len = (int) (end - s0);
        buffer.setSize (2, len, false, false, true);
        buffer.copyFrom (0, 0, inL + s0, len);
        buffer.copyFrom (1, 0, inR + s0, len);
        call ([&] { p.processBlock (buffer, midi); });
        std::copy_n (buffer.getReadPointer (0), len, outL + s0);
        if (outR != nullptr)
            std::copy_n (buffer.getReadPointer (1), len, outR + s0);
        s0 = end;
    }
}

// The same in blocks of `block` with nothing changed between them.
inline void runHostBlocks (CalvetraProcessor& p, const float* inL, const float* inR, float* outL, float* outR,
                           std::size_t n, int block)
{
    runHostBlocks (p, inL, inR, outL, outR, n, block,
                   [n, block] (std::size_t s0) { return std::min (n, s0 + (std::size_t) block); });
}
} // namespace testsupport
