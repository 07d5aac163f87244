#pragma once

// A CalvetraProcessor driven in-process as a host drives it: a transport that
// reports a tempo, parameters set by ID in host gestures, stereo audio fed
// through processBlock one host block after another, settings that change at
// given samples. Levels are measured with support/Measure.h.

#include "processor/CalvetraProcessor.h"
#include "support/Stereo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace plugintest
{
constexpr double kRate = 48000.0;

using testsupport::Stereo;

// ---- The host's transport ----------------------------------------------------

// A play head as a host's transport has it: playing, with a tempo or without
// one, or with no position at all.
struct Transport : juce::AudioPlayHead
{
    std::optional<double> bpm = 120.0;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (true);
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

// The host's transport reports a tempo, as with its next block: one
// one-sample block of silence through processBlock under a play head at bpm.
inline void reportTempo (CalvetraProcessor& p, double bpm)
{
    Transport head;
    head.bpm = bpm;
    auto* previous = p.getPlayHead();
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 1);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    p.setPlayHead (previous);
}

// ---- Parameters ----------------------------------------------------------------

struct Setting
{
    const char* id;
    float value; // plain value, in the parameter's own units
};

using Settings = std::vector<Setting>;

// The parameter `id`; an unknown ID throws, which fails the test that asked.
inline juce::RangedAudioParameter& param (CalvetraProcessor& p, const char* id)
{
    auto* parameter = p.parameters().getParameter (id);
    if (parameter == nullptr)
        throw std::invalid_argument (std::string ("no parameter ") + id);
    return *parameter;
}

inline float plain (CalvetraProcessor& p, const char* id)
{
    auto& parameter = param (p, id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Sets `id` to a plain value in one host gesture.
inline void setPlain (CalvetraProcessor& p, const char* id, float value)
{
    auto& parameter = param (p, id);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

// Each setting in turn.
inline void apply (CalvetraProcessor& p, const Settings& settings)
{
    for (const Setting& s : settings)
        setPlain (p, s.id, s.value);
}

// `time` for a free delay of ms milliseconds (20 x 150^time), worked out in
// double precision so a row names the time a user would see.
inline float freeTime (double ms) { return (float) (std::log (ms / 20.0) / std::log (150.0)); }

// ---- Signals -----------------------------------------------------------------

inline std::size_t samples (double seconds, double rate = kRate) { return (std::size_t) std::lround (seconds * rate); }

// White noise from a fixed seed (xorshift), uniform in [-amp, amp).
struct Noise
{
    std::uint32_t seed = 4242u;

    float next (float amp)
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return amp * ((float) (seed & 0xffffffu) / 8388608.0f - 1.0f);
    }
};

// Noise of `amp` added over [from, to), a value for each channel in turn at every sample.
inline void addNoise (Stereo& s, float amp, std::size_t from, std::size_t to, std::uint32_t seed = 4242u)
{
    Noise noise { seed };
    for (std::size_t k = from; k < std::min (to, s.size()); ++k)
    {
        s.l[k] += noise.next (amp);
        s.r[k] += noise.next (amp);
    }
}

inline Stereo noise (std::size_t n, float amp, std::uint32_t seed = 4242u)
{
    Stereo s (n);
    addNoise (s, amp, 0, n, seed);
    return s;
}

// One signal on both channels, as a mono source on a stereo track.
inline Stereo both (const std::vector<float>& x)
{
    Stereo s;
    s.l = x;
    s.r = x;
    return s;
}

// ---- Audio through processBlock ----------------------------------------------

// Settings applied before the host block that starts at sample `at` (a block is
// cut where a change falls); `action`, when given, runs there too, after them.
struct Change
{
    std::size_t at;
    Settings settings;
    std::function<void()> action = {};
};

// The blocks a host sends: their sizes, in turn, and what runs around each
// processBlock (a test counts allocations there); none: the call alone.
struct HostBlocks
{
    std::vector<int> sizes { 512 };
    std::function<void (const std::function<void()>& process)> around = {};
};

// Feeds n samples of the input channels through processBlock in host blocks:
// blockEnd (s0) makes what the host changes before the block at s0 and returns
// where that block ends. The buffer has as many channels as `in`; `out` takes
// the first out.size() of them.
inline void runHostBlocks (CalvetraProcessor& p, std::span<const float* const> in, std::span<float* const> out, std::size_t n,
                           const std::function<std::size_t (std::size_t)>& blockEnd,
                           const std::function<void (const std::function<void()>&)>& around = {})
{
    const int channels = (int) in.size();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    const std::function<void()> process = [&] { p.processBlock (buffer, midi); };
    for (std::size_t s0 = 0; s0 < n;)
    {
        const std::size_t end = blockEnd (s0);
        const int len = (int) (end - s0);
        buffer.setSize (channels, len, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, in[(std::size_t) c] + s0, len);
        if (around)
            around (process);
        else
            process();
        for (std::size_t c = 0; c < out.size(); ++c)
            std::copy_n (buffer.getReadPointer ((int) c), len, out[c] + s0);
        s0 = end;
    }
}

// Runs `in` through p as it stands (prepared by the caller), with the changes
// made at their samples.
inline Stereo run (CalvetraProcessor& p, const Stereo& in, const HostBlocks& blocks = {}, const std::vector<Change>& changes = {})
{
    Stereo out (in.size());
    const float* ins[] = { in.l.data(), in.r.data() };
    float* outs[] = { out.l.data(), out.r.data() };
    std::size_t next = 0, turn = 0;
    runHostBlocks (
        p, ins, outs, in.size(),
        [&] (std::size_t s0) {
            for (; next < changes.size() && changes[next].at <= s0; ++next)
            {
                apply (p, changes[next].settings);
                if (changes[next].action)
                    changes[next].action();
            }
            std::size_t end = std::min (in.size(), s0 + (std::size_t) std::max (1, blocks.sizes[turn++ % blocks.sizes.size()]));
            if (next < changes.size())
                end = std::min (end, changes[next].at);
            return end;
        },
        blocks.around);
    return out;
}

// How a fresh processor is set up for a render.
struct Render
{
    double rate = kRate;
    int prepared = 512;             // samplesPerBlock given to prepareToPlay
    std::optional<double> bpm = {}; // a transport at this tempo; none: no play head
    HostBlocks blocks = {};
};

// Renders `in` through a fresh processor: `base` first, then prepareToPlay,
// then the changes at their samples.
inline Stereo render (const Settings& base, const std::vector<Change>& changes, const Stereo& in, const Render& how = {})
{
    CalvetraProcessor p;
    Transport head;
    if (how.bpm)
    {
        head.bpm = how.bpm;
        p.setPlayHead (&head);
    }
    apply (p, base);
    p.prepareToPlay (how.rate, how.prepared);
    auto out = run (p, in, how.blocks, changes);
    p.setPlayHead (nullptr);
    return out;
}
} // namespace plugintest
