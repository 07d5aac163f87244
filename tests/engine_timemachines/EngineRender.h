#pragma once

// Renders a stereo input through the engine alone, as the processor's sub-block
// loop drives it, and measures what comes out.

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tmtest
{
struct Stereo
{
    std::vector<float> l, r;

    explicit Stereo (size_t n = 0) : l (n, 0.0f), r (n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Quiet settings for measuring one machine: no modulation, no saturation, a
// single pass (REPEATS 0), full stereo width without ping-pong.
inline cv::EngineParams quiet (int machine, float delayMs)
{
    cv::EngineParams p;
    p.machine = machine;
    p.delayMs = delayMs;
    p.repeats = 0.0f;
    p.filter = 0.5f;
    p.grit = 0.0f;
    p.depth = 0.0f;
    p.spread = 0.5f;
    p.p1 = 0.0f;
    p.p2 = 0.0f;
    return p;
}

inline Stereo render (const cv::EngineParams& p, const Stereo& in, double sampleRate = 48000.0, int block = 512)
{
    cv::Engine e;
    e.prepare (sampleRate, block);
    e.beginBlock (p);
    Stereo out (in.size());
    for (size_t s0 = 0; s0 < in.size(); s0 += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, in.size() - s0);
        e.process (in.l.data() + s0, in.r.data() + s0, out.l.data() + s0, out.r.data() + s0, n);
    }
    return out;
}

// The input gate opens from closed after a reset with a 10 ms time constant, so
// test sounds start after half a second. Its float glide then rests 1.4e-5 short
// of 1 (the step (1 - g) x c(10 ms) falls below half a float step), which is why
// levels that pass the input are checked to 3e-5.
constexpr float kGateTolerance = 3e-5f;
inline size_t lead (double sampleRate) { return (size_t) (sampleRate / 2); }

// A unit impulse in both channels at lead(rate), in n samples after it.
inline Stereo impulse (size_t n, double sampleRate = 48000.0)
{
    Stereo s (lead (sampleRate) + n);
    s.l[lead (sampleRate)] = s.r[lead (sampleRate)] = 1.0f;
    return s;
}

// Level of an interpolated echo: the sum of the samples within 4 of where it
// should land. The four-point read spreads an impulse over neighbouring samples
// when the delay has a fraction, but its weights always add up to 1.
inline float echoLevel (const std::vector<float>& x, double at)
{
    const long centre = std::lround (at);
    float sum = 0.0f;
    for (long k = std::max (0L, centre - 4); k <= std::min ((long) x.size() - 1, centre + 4); ++k)
        sum += x[(size_t) k];
    return sum;
}

// Sum of squares over [from, to).
inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t k = from; k < std::min (to, x.size()); ++k)
        e += (double) x[k] * (double) x[k];
    return e;
}
} // namespace tmtest
