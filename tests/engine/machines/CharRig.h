#pragma once

// Drives the engine alone for the character machines: settings that change at
// given samples (INFINITE switched on once the loop holds a test sound), test
// signals, and the measurements the tests take on the rendered repeats.

#include "support/EngineRender.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace chartest
{
constexpr double kPi = 3.14159265358979323846;

using testsupport::Change; // settings from a sample on
using testsupport::Stereo;

// One pass, no modulation, no saturation, no tone: only the machine colours.
inline cv::EngineParams quiet (int machine, float delayMs) { return testsupport::quietParams (machine, delayMs); }

// Renders through a freshly prepared engine in host blocks of `block`, a block
// being cut where the settings change (as a host's parameter change would).
inline Stereo render (const std::vector<Change>& changes, const Stereo& in, double rate = 48000.0, int block = 512)
{
    return testsupport::renderFresh (changes, in, rate, block);
}

inline Stereo render (const cv::EngineParams& p, const Stereo& in, double rate = 48000.0, int block = 512)
{
    return render (std::vector<Change> { { 0, p } }, in, rate, block);
}

// The same settings with INFINITE on from sample `at`.
inline std::vector<Change> freezeAt (const cv::EngineParams& p, size_t at)
{
    cv::EngineParams frozen = p;
    frozen.infinite = true;
    return { { 0, p }, { at, frozen } };
}

inline size_t samples (double seconds, double rate) { return (size_t) std::lround (seconds * rate); }

// A sine of `amp` at `hz` in both channels over [from, to).
inline Stereo sine (size_t n, double hz, float amp, double rate, size_t from, size_t to)
{
    Stereo s (n);
    for (size_t k = from; k < std::min (to, n); ++k)
        s.l[k] = s.r[k] = amp * (float) std::sin (2.0 * kPi * hz * (double) (k - from) / rate);
    return s;
}

// White noise of `amp` (fixed seed) over [from, to), independent per channel.
inline Stereo whiteNoise (size_t n, float amp, size_t from, size_t to, std::uint32_t seed = 777u)
{
    Stereo s (n);
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return (float) (seed & 0xffffffu) / 8388608.0f - 1.0f;
    };
    for (size_t k = from; k < std::min (to, n); ++k)
    {
        s.l[k] = amp * next();
        s.r[k] = amp * next();
    }
    return s;
}

// Amplitude of the component at hz in x[from, to), Hann window (leakage from
// other tones and from DC below 1e-4 of their level for windows of 50+ cycles).
inline double toneAmplitude (const std::vector<float>& x, double hz, double rate, size_t from, size_t to)
{
    std::complex<double> acc = 0.0;
    double wsum = 0.0;
    const double n = (double) (to - from);
    for (size_t k = from; k < to; ++k)
    {
        const double t = (double) (k - from);
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * (t + 0.5) / n);
        acc += w * (double) x[k] * std::polar (1.0, -2.0 * kPi * hz * (double) k / rate);
        wsum += w;
    }
    return 2.0 * std::abs (acc) / wsum;
}

inline double mean (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t k = from; k < to; ++k)
        s += (double) x[k];
    return s / (double) (to - from);
}

// RMS around the mean of x[from, to).
inline double acRms (const std::vector<float>& x, size_t from, size_t to)
{
    const double m = mean (x, from, to);
    double s = 0.0;
    for (size_t k = from; k < to; ++k)
        s += ((double) x[k] - m) * ((double) x[k] - m);
    return std::sqrt (s / (double) (to - from));
}

inline float peakAbs (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t k = from; k < std::min (to, x.size()); ++k)
        m = std::max (m, std::fabs (x[k]));
    return m;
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

// c(f) of the engine, with the 0.45 x sr cap.
inline double coefficientForHz (double hz, double rate)
{
    return 1.0 - std::exp (-2.0 * kPi * std::min (hz, 0.45 * rate) / rate);
}
} // namespace chartest
