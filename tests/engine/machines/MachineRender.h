#pragma once

// Renders a stereo input through the engine alone, as the processor's sub-block
// loop drives it, and measures what comes out.

#include "support/EngineRender.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tmtest
{
using testsupport::Stereo;

// Quiet settings for measuring one machine: no modulation, no saturation, a
// single pass (REPEATS 0), full stereo width without ping-pong.
inline cv::EngineParams quiet (int machine, float delayMs) { return testsupport::quietParams (machine, delayMs); }

// The settings are given once, before the first block.
inline Stereo render (const cv::EngineParams& p, const Stereo& in, double sampleRate = 48000.0, int block = 512)
{
    cv::Engine e;
    e.prepare (sampleRate, block);
    return testsupport::renderPrepared (e, p, in, block, false);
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
