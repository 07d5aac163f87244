#include "Signals.h"

#include <cmath>

namespace render
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// A unit sample 100 ms in: a freshly prepared plug-in opens its input gate and
// output ramps over the first tens of milliseconds, so a click at sample 0
// would be barely heard. Echo times are read from the output relative to 0.1 s.
void impulse (juce::AudioBuffer<float>& out, double rate, double)
{
    const auto at = static_cast<int> (std::llround (0.1 * rate));
    if (at >= out.getNumSamples())
        return;
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.setSample (c, at, 1.0f);
}

// A unit sample on every beat, the first at sample 0.
void clicks (juce::AudioBuffer<float>& out, double rate, double bpm)
{
    const double beat = rate * 60.0 / bpm; // samples per beat
    for (int k = 0;; ++k)
    {
        const auto at = static_cast<int> (std::llround (k * beat));
        if (at >= out.getNumSamples())
            break;
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.setSample (c, at, 1.0f);
    }
}

// 440 Hz at half scale (-6 dBFS), with 5 ms ramps so the ends do not click.
void tone (juce::AudioBuffer<float>& out, double rate, double)
{
    const int n = out.getNumSamples();
    const int ramp = std::max (1, static_cast<int> (rate * 0.005));
    for (int i = 0; i < n; ++i)
    {
        const double edge = std::min (1.0, std::min (i, n - 1 - i) / static_cast<double> (ramp));
        const auto v = static_cast<float> (0.5 * edge * std::sin (twoPi * 440.0 * i / rate));
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.setSample (c, i, v);
    }
}

// White noise, uniform in +-0.5, the same every run.
void noise (juce::AudioBuffer<float>& out, double, double)
{
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        juce::Random random (0x5eed + c);
        for (int i = 0; i < out.getNumSamples(); ++i)
            out.setSample (c, i, random.nextFloat() - 0.5f);
    }
}

// A short plucked line in A minor: each note a few decaying harmonics with a
// 4 ms attack, then silence so the repeats can be heard on their own.
void phrase (juce::AudioBuffer<float>& out, double rate, double)
{
    struct Note { double start, length, midi, level; };
    static constexpr Note notes[] = {
        { 0.00, 0.45, 57, 0.50 }, // A3
        { 0.50, 0.45, 60, 0.42 }, // C4
        { 1.00, 0.45, 64, 0.42 }, // E4
        { 1.50, 0.90, 69, 0.45 }, // A4
        { 2.50, 0.25, 67, 0.35 }, // G4
        { 2.75, 0.25, 64, 0.35 }, // E4
        { 3.00, 1.00, 62, 0.40 }, // D4
    };

    const int n = out.getNumSamples();
    auto* left = out.getWritePointer (0);
    for (const auto& note : notes)
    {
        const double hz = 440.0 * std::pow (2.0, (note.midi - 69.0) / 12.0);
        const auto first = static_cast<int> (note.start * rate);
        const auto count = static_cast<int> (note.length * rate);
        const double attack = 0.004 * rate;          // samples
        const double decay = 1.0 / (0.18 * rate);    // per sample: e^-1 after 180 ms
        for (int i = 0; i < count && first + i < n; ++i)
        {
            const double t = i / rate;
            double env = std::exp (-i * decay) * std::min (1.0, i / attack);
            env *= std::min (1.0, (count - i) / attack); // release to zero at the note's end
            const double v = std::sin (twoPi * hz * t) + 0.35 * std::sin (twoPi * 2.0 * hz * t)
                           + 0.15 * std::sin (twoPi * 3.0 * hz * t);
            left[first + i] += static_cast<float> (note.level * env * v / 1.5);
        }
    }
    for (int c = 1; c < out.getNumChannels(); ++c)
        out.copyFrom (c, 0, out, 0, 0, n);
}

struct SignalEntry
{
    const char* name;
    double seconds;
    void (*make) (juce::AudioBuffer<float>&, double, double);
};

constexpr SignalEntry signals[] = {
    { "impulse", 1.0, impulse },
    { "clicks", 4.0, clicks },
    { "tone", 2.0, tone },
    { "noise", 2.0, noise },
    { "phrase", 4.5, phrase },
};

const SignalEntry* find (const juce::String& name)
{
    for (const auto& s : signals)
        if (name == s.name)
            return &s;
    return nullptr;
}
} // namespace

juce::StringArray signalNames()
{
    juce::StringArray names;
    for (const auto& s : signals)
        names.add (s.name);
    return names;
}

bool isSignalName (const juce::String& name) { return find (name) != nullptr; }

double defaultSignalSeconds (const juce::String& name)
{
    const auto* s = find (name);
    return s != nullptr ? s->seconds : 1.0;
}

void makeSignal (const juce::String& name, double sampleRate, double bpm, juce::AudioBuffer<float>& out)
{
    out.clear();
    if (out.getNumSamples() == 0 || out.getNumChannels() == 0)
        return;
    if (const auto* s = find (name))
        s->make (out, sampleRate, bpm);
}
} // namespace render
