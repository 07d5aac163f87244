#pragma once

// Renders the engine directly and measures what comes out: the helpers the
// modulation-machine suites share.

#include "support/EngineRender.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace mmtest
{
constexpr double kPi = 3.14159265358979323846;

using testsupport::Stereo;

// Machine settings with everything that would blur a measurement switched off:
// no modulation, no saturation, neutral tone, no feedback, full width; P1 and P2
// in the middle.
inline cv::EngineParams quietParams (int machine, float delayMs)
{
    cv::EngineParams p = testsupport::quietParams (machine, delayMs);
    p.p1 = 0.5f;
    p.p2 = 0.5f;
    return p;
}

// Runs a freshly prepared engine over the input in sub-blocks of the given size.
// gain receives the engine's per-sample dry gain (gainBuf) when asked for.
inline Stereo render (const cv::EngineParams& p, const std::vector<float>& inL, const std::vector<float>& inR,
                      int block = 512, double rate = 48000.0, std::vector<float>* gain = nullptr)
{
    cv::Engine e;
    e.prepare (rate, block);
    Stereo out (inL.size());
    if (gain != nullptr)
        gain->assign (inL.size(), 1.0f);
    testsupport::processInBlocks (e, { { 0, p } }, inL.data(), inR.data(), out.l.data(), out.r.data(), inL.size(),
                                  block, true, [&] (std::size_t s0, int len) {
                                      if (gain != nullptr)
                                          std::copy (e.gainBuf.begin(), e.gainBuf.begin() + len, gain->begin() + (std::ptrdiff_t) s0);
                                  });
    return out;
}

inline Stereo render (const cv::EngineParams& p, const std::vector<float>& in, int block = 512)
{
    return render (p, in, in, block);
}

inline int samples (double seconds, double rate = 48000.0) { return (int) std::lround (seconds * rate); }

inline std::vector<float> sine (double hz, double amp, double seconds, double rate = 48000.0)
{
    std::vector<float> v ((size_t) samples (seconds, rate));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (float) (amp * std::sin (2.0 * kPi * hz * (double) i / rate));
    return v;
}

// Writes value into [from, to) seconds of v.
inline void fill (std::vector<float>& v, double from, double to, float value, double rate = 48000.0)
{
    const size_t a = (size_t) samples (from, rate), b = std::min (v.size(), (size_t) samples (to, rate));
    for (size_t i = a; i < b; ++i)
        v[i] = value;
}

// Amplitude of the component at hz in [start, start + len) samples, by projection
// onto sine and cosine over a whole number of periods' worth of samples.
inline double amplitudeAt (const std::vector<float>& v, int start, int len, double hz, double rate = 48000.0)
{
    double s = 0.0, c = 0.0;
    for (int i = start; i < start + len; ++i)
    {
        const double ph = 2.0 * kPi * hz * (double) i / rate;
        s += (double) v[(size_t) i] * std::sin (ph);
        c += (double) v[(size_t) i] * std::cos (ph);
    }
    return 2.0 * std::sqrt (s * s + c * c) / (double) len;
}

// Power spectrum of [start, start + len) with a Hann window, zero-padded to 32768
// points (1.46 Hz bins at 48 kHz); element k is the power at k x rate / 32768 Hz.
inline std::vector<double> powerSpectrum (const std::vector<float>& v, int start, int len)
{
    constexpr int size = 32768;
    std::vector<std::complex<double>> x ((size_t) size);
    for (int i = 0; i < len && i < size; ++i)
        x[(size_t) i] = (double) v[(size_t) (start + i)] * (0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / len));

    // Iterative radix-2 transform.
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[(size_t) i], x[(size_t) j]);
    }
    for (int half = 1; half < size; half <<= 1)
    {
        const std::complex<double> step = std::polar (1.0, -kPi / half);
        for (int b = 0; b < size; b += 2 * half)
        {
            std::complex<double> t (1.0, 0.0);
            for (int k = 0; k < half; ++k, t *= step)
            {
                const auto u = x[(size_t) (b + k)];
                const auto w = x[(size_t) (b + k + half)] * t;
                x[(size_t) (b + k)] = u + w;
                x[(size_t) (b + k + half)] = u - w;
            }
        }
    }
    std::vector<double> power ((size_t) size / 2);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm (x[k]);
    return power;
}

struct Band
{
    double centroidHz; // power-weighted mean frequency inside the band
    double share;      // the band's part of the power between loHz and hiHz
};

// Where the power of [start, start + len) sits: the centroid of the band
// [bandLo, bandHi] Hz and its share of all the power between loHz and hiHz.
inline Band bandOf (const std::vector<float>& v, int start, int len, double bandLo, double bandHi,
                    double loHz, double hiHz, double rate = 48000.0)
{
    const auto p = powerSpectrum (v, start, len);
    const double binHz = rate / (2.0 * (double) p.size());
    double inBand = 0.0, weighted = 0.0, all = 0.0;
    for (size_t k = 1; k < p.size(); ++k)
    {
        const double hz = (double) k * binHz;
        if (hz >= loHz && hz <= hiHz)
            all += p[k];
        if (hz >= bandLo && hz <= bandHi)
        {
            inBand += p[k];
            weighted += p[k] * hz;
        }
    }
    return { inBand > 0.0 ? weighted / inBand : 0.0, all > 0.0 ? inBand / all : 0.0 };
}

inline double rms (const std::vector<float>& v, int start, int len)
{
    double sum = 0.0;
    for (int i = start; i < start + len; ++i)
        sum += (double) v[(size_t) i] * (double) v[(size_t) i];
    return std::sqrt (sum / len);
}

inline int firstAbove (const std::vector<float>& v, float threshold, int from = 0)
{
    for (size_t i = (size_t) from; i < v.size(); ++i)
        if (std::fabs (v[i]) > threshold)
            return (int) i;
    return -1;
}
} // namespace mmtest
