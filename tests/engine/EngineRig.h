#pragma once

// The engine's tests drive the plain engine (no JUCE) as the processor's
// sub-block loop does: settings that change at given samples, a host block size,
// test signals in, the wet output back; then the analyses they take of it. The
// levels themselves (peak, energy, RMS, differences) come from support/Measure.h.

#include "engine/Engine.h"
#include "support/Measure.h"
#include "support/Stereo.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace enginetest
{
constexpr double kPi = 3.14159265358979323846;

using testsupport::energy;
using testsupport::kToEnd;
using testsupport::maxDifference;
using testsupport::peakAbs;
using testsupport::peakIndex;
using testsupport::rms;
using testsupport::Stereo;

// One pass, no modulation, no saturation, neutral tone, full width without
// ping-pong (SPEED and SPREAD at their defaults, 0.3 and 0.5): only the machine
// itself colours the repeats, with its P1 and P2 as given.
inline cv::EngineParams quiet (int machine, float delayMs, float p1 = 0.0f, float p2 = 0.0f)
{
    cv::EngineParams p;
    p.machine = machine;
    p.delayMs = delayMs;
    p.repeats = 0.0f;
    p.filter = 0.5f;
    p.grit = 0.0f;
    p.depth = 0.0f;
    p.p1 = p1;
    p.p2 = p2;
    return p;
}

// Settings from a sample on.
struct Change
{
    std::size_t at;
    cv::EngineParams params;
};

// The same settings with INFINITE on from sample `at`.
inline std::vector<Change> freezeAt (const cv::EngineParams& p, std::size_t at)
{
    cv::EngineParams frozen = p;
    frozen.infinite = true;
    return { { 0, p }, { at, frozen } };
}

// When the engine is given its settings: before every sub-block (as the
// processor does), or only where they change.
enum class Settings
{
    everyBlock,
    whenChanged,
};

struct NoHook
{
    void operator() (std::size_t, int) const {}
};

// Feeds n samples through a prepared engine in sub-blocks of at most `block`, a
// sub-block being cut where the settings change (as a host's parameter change
// would). after (start, length) runs after each sub-block.
template <typename After = NoHook>
inline void processInBlocks (cv::Engine& e, const std::vector<Change>& changes, const float* inL, const float* inR,
                             float* outL, float* outR, std::size_t n, int block,
                             Settings settings = Settings::everyBlock, After after = {})
{
    std::size_t next = 0;
    cv::EngineParams p = changes.front().params;
    for (std::size_t s0 = 0; s0 < n;)
    {
        bool changed = s0 == 0;
        while (next < changes.size() && changes[next].at <= s0)
        {
            p = changes[next++].params;
            changed = true;
        }
        std::size_t end = std::min (n, s0 + (std::size_t) block);
        if (next < changes.size())
            end = std::min (end, changes[next].at);
        const int len = (int) (end - s0);
        if (settings == Settings::everyBlock || changed)
            e.beginBlock (p);
        e.process (inL + s0, inR + s0, outL + s0, outR + s0, len);
        after (s0, len);
        s0 = end;
    }
}

// The wet output of `in` through an engine prepared before, which keeps its
// state from one render to the next.
inline Stereo render (cv::Engine& e, const std::vector<Change>& changes, const Stereo& in, int block,
                      Settings settings = Settings::everyBlock)
{
    Stereo out (in.size());
    processInBlocks (e, changes, in.l.data(), in.r.data(), out.l.data(), out.r.data(), in.size(), block, settings);
    return out;
}

inline Stereo render (cv::Engine& e, const cv::EngineParams& p, const Stereo& in, int block,
                      Settings settings = Settings::everyBlock)
{
    return render (e, std::vector<Change> { { 0, p } }, in, block, settings);
}

// The wet output of `in` through a freshly prepared engine (prepared for `block`).
inline Stereo render (const std::vector<Change>& changes, const Stereo& in, double rate = 48000.0, int block = 512,
                      Settings settings = Settings::everyBlock)
{
    cv::Engine e;
    e.prepare (rate, block);
    return render (e, changes, in, block, settings);
}

inline Stereo render (const cv::EngineParams& p, const Stereo& in, double rate = 48000.0, int block = 512,
                      Settings settings = Settings::everyBlock)
{
    return render (std::vector<Change> { { 0, p } }, in, rate, block, settings);
}

inline std::size_t samples (double seconds, double rate = 48000.0) { return (std::size_t) std::lround (seconds * rate); }

// The input gate opens from closed after a reset with a 10 ms time constant, so
// test sounds that must pass it whole start after half a second. Its float glide
// then rests 1.4e-5 short of 1 (the step (1 - g) x c(10 ms) falls below half a
// float step), which is why levels that pass the input are checked to 3e-5.
constexpr float kGateTolerance = 3e-5f;
inline std::size_t lead (double rate = 48000.0) { return (std::size_t) (rate / 2); }

inline Stereo impulse (std::size_t length, std::size_t at = 0, float left = 1.0f, float right = 1.0f)
{
    Stereo s (length);
    s.l.at (at) = left;
    s.r.at (at) = right;
    return s;
}

// A sine of `amp` at `hz` in both channels over [from, to), starting at phase 0.
inline Stereo sine (std::size_t n, double hz, double amp, double rate = 48000.0, std::size_t from = 0,
                    std::size_t to = kToEnd)
{
    Stereo s (n);
    for (std::size_t k = from; k < std::min (to, n); ++k)
        s.l[k] = s.r[k] = (float) (amp * std::sin (2.0 * kPi * hz * (double) (k - from) / rate));
    return s;
}

// The engine's own white noise of `amp` over [from, to), independent per channel
// (left drawn before right).
inline Stereo whiteNoise (std::size_t n, float amp, std::size_t from = 0, std::size_t to = kToEnd,
                          std::uint32_t seed = 777u)
{
    Stereo s (n);
    for (std::size_t k = from; k < std::min (to, n); ++k)
    {
        s.l[k] = amp * cv::noise (seed);
        s.r[k] = amp * cv::noise (seed);
    }
    return s;
}

// Noise of a linear congruential generator (not the engine's) over [from, to)
// of the left channel; the right channel is `right` times the left.
inline Stereo lcgNoise (std::size_t n, float amp, std::size_t from, std::size_t to, std::uint32_t seed, float right)
{
    Stereo s (n);
    for (std::size_t k = from; k < std::min (to, n); ++k)
    {
        seed = seed * 1664525u + 1013904223u;
        s.l[k] = amp * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        s.r[k] = right * s.l[k];
    }
    return s;
}

// A straight line from `low`, rising by `slope` a sample, over [start, start + length).
struct Ramp
{
    std::size_t start, length;
    double low, slope;
};

// The ramp in both channels of n samples, silence around it.
inline Stereo ramp (std::size_t n, const Ramp& r)
{
    Stereo s (n);
    for (std::size_t k = 0; k < r.length && r.start + k < n; ++k)
        s.l[r.start + k] = s.r[r.start + k] = (float) (r.low + r.slope * (double) k);
    return s;
}

// The delay of each channel, in samples, at each output sample of [from, to) of
// a rendered ramp. The four-point read gives a straight line back exactly, so a
// sample y at k was read (k - start) - (y - low) / slope samples back.
struct DelayCurve
{
    std::vector<double> l, r;
};

inline DelayCurve delaysOf (const Stereo& out, const Ramp& r, std::size_t from, std::size_t to)
{
    DelayCurve c;
    for (std::size_t k = from; k < to; ++k)
    {
        c.l.push_back ((double) (k - r.start) - ((double) out.l[k] - r.low) / r.slope);
        c.r.push_back ((double) (k - r.start) - ((double) out.r[k] - r.low) / r.slope);
    }
    return c;
}

// A steady `value` in both channels over [from, to).
inline void fill (Stereo& s, std::size_t from, std::size_t to, float value)
{
    to = std::min (to, s.size());
    std::fill (s.l.begin() + (std::ptrdiff_t) from, s.l.begin() + (std::ptrdiff_t) to, value);
    std::fill (s.r.begin() + (std::ptrdiff_t) from, s.r.begin() + (std::ptrdiff_t) to, value);
}

// Level of an interpolated echo: the sum of the samples within 4 of where it
// should land. The four-point read spreads an impulse over neighbouring samples
// when the delay has a fraction, but its weights always add up to 1.
inline float echoLevel (std::span<const float> x, double at)
{
    const long centre = std::lround (at);
    float sum = 0.0f;
    for (long k = std::max (0L, centre - 4); k <= std::min ((long) x.size() - 1, centre + 4); ++k)
        sum += x[(std::size_t) k];
    return sum;
}

enum class Window
{
    hann, // leakage from other tones and from DC below 1e-4 of their level for windows of 50+ cycles
    none, // for windows of a whole number of periods of every tone in them
};

// Amplitude of the component at hz in x[from, to).
inline double toneAmplitude (std::span<const float> x, double hz, std::size_t from, std::size_t to,
                             Window window = Window::hann, double rate = 48000.0)
{
    std::complex<double> acc = 0.0;
    double wsum = 0.0;
    const double n = (double) (to - from);
    for (std::size_t k = from; k < to; ++k)
    {
        const double t = (double) (k - from);
        const double w = window == Window::hann ? 0.5 - 0.5 * std::cos (2.0 * kPi * (t + 0.5) / n) : 1.0;
        acc += w * (double) x[k] * std::polar (1.0, -2.0 * kPi * hz * (double) k / rate);
        wsum += w;
    }
    return 2.0 * std::abs (acc) / wsum;
}

inline double mean (std::span<const float> x, std::size_t from, std::size_t to)
{
    double s = 0.0;
    for (std::size_t k = from; k < to; ++k)
        s += (double) x[k];
    return s / (double) (to - from);
}

// RMS around the mean of x[from, to).
inline double acRms (std::span<const float> x, std::size_t from, std::size_t to)
{
    const double m = mean (x, from, to);
    double s = 0.0;
    for (std::size_t k = from; k < to; ++k)
        s += ((double) x[k] - m) * ((double) x[k] - m);
    return std::sqrt (s / (double) (to - from));
}

// c(f) of the engine's one-pole filters, with the 0.45 x sr cap.
inline double coefficientForHz (double hz, double rate = 48000.0)
{
    return 1.0 - std::exp (-2.0 * kPi * std::min (hz, 0.45 * rate) / rate);
}

// Gain of a one-pole low-pass y += (x - y) c at w radians per sample.
inline double onePoleLowGain (double c, double w)
{
    return std::abs (c / (1.0 - (1.0 - c) * std::polar (1.0, -w)));
}

// Gain of x - lowpass(x) for the same one-pole.
inline double onePoleHighGain (double c, double w)
{
    return std::abs ((1.0 - c) * (1.0 - std::polar (1.0, -w)) / (1.0 - (1.0 - c) * std::polar (1.0, -w)));
}
} // namespace enginetest
