#pragma once

// A CalvetraProcessor driven in-process as a host and the product drive it: a
// transport that reports a tempo, parameters set by ID in host gestures, stereo
// audio fed through processBlock one host block after another with settings
// that change at given samples; impulse responses asked of its loader (whose
// timer and job the message loop and the pool run), and a format that holds a
// read, as a stalled drive does; its state saved and restored as a host does.
// What the tests of exact internals reach inside it is here too (the friend
// CalvetraProcessorInternals): the engine, the output limiter and the
// convolution stage run on its own. Levels are measured with support/Measure.h.

#include "processor/CalvetraProcessor.h"
#include "support/MessageLoop.h"
#include "support/Stereo.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The processor's private parts, for the tests that check them to the sample.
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

namespace plugintest
{
constexpr double kRate = 48000.0;

using testsupport::Stereo;
using Internals = CalvetraProcessorInternals;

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

// Every parameter at a value other than its default.
inline const Settings& nonDefaults()
{
    static const Settings settings {
        { "mode", 3.0f },     { "time", 0.25f },    { "repeats", 0.9f }, { "mix", 0.6f },
        { "filter", 0.2f },   { "grit", 0.7f },     { "speed", 0.8f },   { "depth", 0.65f },
        { "p1", 0.15f },      { "p2", 0.85f },      { "on", 0.0f },      { "infinite", 1.0f },
        { "sync", 0.0f },     { "wet100", 1.0f },   { "spread", 0.1f },  { "lowcut", 300.0f },
        { "hicut", 4000.0f }, { "irmix", 0.45f },
    };
    return settings;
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

// Noise of `amp` over the whole length.
inline Stereo noise (std::size_t n, float amp, std::uint32_t seed = 4242u)
{
    Stereo s (n);
    addNoise (s, amp, 0, n, seed);
    return s;
}

// A level held on both channels.
inline Stereo constant (std::size_t n, float level)
{
    Stereo s (n);
    std::fill (s.l.begin(), s.l.end(), level);
    std::fill (s.r.begin(), s.r.end(), level);
    return s;
}

// One impulse of `level` at `at` on both channels.
inline Stereo impulse (std::size_t n, std::size_t at, float level)
{
    Stereo s (n);
    s.l.at (at) = level;
    s.r.at (at) = level;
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

// ---- Impulse responses -------------------------------------------------------

// Waits until a job for id has been handed over and has ended.
inline bool settleIr (CalvetraProcessor& p, const juce::String& id)
{
    return testsupport::waitFor ([&] { return p.irLoader.lastHandedOver() == id && ! p.irLoader.isLoading(); });
}

// Asks the loader for id as the response menu does, and waits for its job.
inline bool loadIr (CalvetraProcessor& p, const juce::String& id)
{
    p.irLoader.request (id);
    return settleIr (p, id);
}

// Runs only the convolution stage on the given repeats, in blocks of the
// prepared size, with the IR MIX target the audio path sets at each block
// start (irMix while a response is ready, 0 otherwise).
inline Stereo runStage (CalvetraProcessor& p, const Stereo& wet, float irMix, const std::function<void()>& betweenBlocks = {})
{
    Stereo out (wet.size());
    const int block = Internals::preparedBlockSize (p);
    auto& buffer = Internals::wetBuffer (p);
    for (std::size_t s0 = 0; s0 < wet.size(); s0 += (std::size_t) block)
    {
        const int n = (int) std::min ((std::size_t) block, wet.size() - s0);
        buffer.copyFrom (0, 0, wet.l.data() + s0, n);
        buffer.copyFrom (1, 0, wet.r.data() + s0, n);
        Internals::irMixGain (p).setTargetValue (p.irLoader.isReady() ? irMix : 0.0f);
        Internals::runConvolutionStage (p, n);
        std::copy_n (buffer.getReadPointer (0), n, out.l.data() + s0);
        std::copy_n (buffer.getReadPointer (1), n, out.r.data() + s0);
        if (betweenBlocks)
            betweenBlocks();
    }
    return out;
}

// The stage's answer to a unit impulse on both sides at IR MIX 1, the mix
// already at its target.
inline Stereo stageImpulseResponse (CalvetraProcessor& p, std::size_t length)
{
    Internals::irMixGain (p).setCurrentAndTargetValue (p.irLoader.isReady() ? 1.0f : 0.0f);
    return runStage (p, impulse (std::max<std::size_t> (1, length), 0, 1.0f), 1.0f);
}

// A gate a reader of a StallingFormat waits at, as a read from a stalled
// network drive does, until it opens.
struct ReadGate
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered { false }; // a reader is waiting at the gate
    std::atomic<bool> left { false };    // it has gone past it

    void release()
    {
        {
            const std::lock_guard<std::mutex> l (m);
            open = true;
        }
        cv.notify_all();
    }
};

// A format whose reader holds the loading thread at a gate, then reads nothing.
class StallingFormat final : public juce::AudioFormat
{
public:
    // extension with its dot, e.g. ".stall"
    StallingFormat (std::shared_ptr<ReadGate> g, const char* name, const char* extension)
        : juce::AudioFormat (name, extension), gate (std::move (g))
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        gate->entered = true;
        std::unique_lock<std::mutex> l (gate->m);
        gate->cv.wait (l, [this] { return gate->open; });
        if (deleteStreamIfOpeningFails)
            delete stream;
        gate->left = true;
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    std::shared_ptr<ReadGate> gate;
};

// A regular file whose reading holds p's loading job at gate: the processor
// reads files with file's extension through a StallingFormat of that name.
inline bool writeStallingFile (CalvetraProcessor& p, const std::shared_ptr<ReadGate>& gate, const char* formatName, const juce::File& file)
{
    const auto extension = file.getFileExtension();
    p.irLoader.formats().registerFormat (new StallingFormat (gate, formatName, extension.toRawUTF8()), false);
    return file.replaceWithText ("in attesa");
}

// ---- State -------------------------------------------------------------------

inline juce::MemoryBlock stateOf (CalvetraProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restore (CalvetraProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Wraps an XML text the way the framework does, without parsing it first.
inline juce::MemoryBlock wrapText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Everything a restore may change: the normalised parameter values, the
// requested response and the INSERT/SEND lock.
struct Snapshot
{
    std::map<std::string, float> values;
    juce::String ir;
    bool locked = false;

    static Snapshot of (CalvetraProcessor& p)
    {
        Snapshot s;
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                s.values[ranged->paramID.toStdString()] = ranged->getValue();
        s.ir = p.irLoader.requested();
        s.locked = p.isSendModeLocked();
        return s;
    }

    bool operator== (const Snapshot& o) const { return values == o.values && ir == o.ir && locked == o.locked; }
};
} // namespace plugintest
