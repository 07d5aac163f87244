#pragma once

// A CalvetraProcessor driven as a host drives it: parameters set through the
// tree with host notification, prepareToPlay, then processBlock over host blocks.

#include "plugin/ProcessorRig.h"

#include <cmath>
#include <memory>
#include <vector>

namespace audiotest
{
struct Signal
{
    std::vector<std::vector<float>> ch;
    Signal (int channels, size_t n) : ch ((size_t) channels, std::vector<float> (n, 0.0f)) {}
    size_t size() const { return ch.empty() ? 0 : ch[0].size(); }
};

using plugintest::Transport;

inline void setPlain (CalvetraProcessor& p, const char* id, float plain)
{
    auto* param = p.parameters().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A plain repeat: DIGITAL without modulation, SMEAR, MOD WAVE or GRIT.
inline void plainDigital (CalvetraProcessor& p)
{
    setPlain (p, "mode", 0.0f);
    setPlain (p, "depth", 0.0f);
    setPlain (p, "p1", 0.0f);
    setPlain (p, "p2", 0.0f);
    setPlain (p, "grit", 0.0f);
    setPlain (p, "sync", 0.0f);
}

// Runs the signal through in host blocks of `block` samples (the buffer has as
// many channels as the signal).
inline Signal run (CalvetraProcessor& p, const Signal& in, int block)
{
    Signal out = in;
    const int channels = (int) in.ch.size();
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (size_t s0 = 0; s0 < in.size(); s0 += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, in.size() - s0);
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, in.ch[(size_t) c].data() + s0, n);
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, out.ch[(size_t) c].data() + s0);
    }
    return out;
}

inline Signal impulse (int channels, size_t n, size_t at, float level)
{
    Signal s (channels, n);
    for (auto& c : s.ch)
        c.at (at) = level;
    return s;
}

inline Signal noise (int channels, size_t n, float level, std::uint32_t seed = 4242)
{
    Signal s (channels, n);
    for (size_t i = 0; i < n; ++i)
        for (auto& c : s.ch)
        {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            c[i] = level * ((float) (seed & 0xffffffu) / 8388608.0f - 1.0f);
        }
    return s;
}

inline size_t peakIndex (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::fabs (x[i]) > std::fabs (x[best]))
            best = i;
    return best;
}

inline float maxAbs (const std::vector<float>& x, size_t from = 0, size_t to = (size_t) -1)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::fabs (x[i]));
    return m;
}
} // namespace audiotest
