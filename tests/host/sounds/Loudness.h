#pragma once
// Level figures as a mastering engineer reads them: integrated loudness (K-weighted,
// gated, in LUFS) and true peak (four times oversampled, in dBFS), for stereo
// buffers at 48 kHz; and the RMS of both channels together.
#include "host/HostRig.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hosttest
{
// The two K-weighting stages at 48 kHz: a high shelf (+4 dB above about 1.7 kHz)
// and a high-pass near 38 Hz.
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double step (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Mean square of the K-weighted signal of each channel, sample by sample.
inline std::vector<double> kWeightedPower (const juce::AudioBuffer<float>& audio, int first, int count)
{
    std::vector<double> power (static_cast<size_t> (std::max (0, count)), 0.0);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
        Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
        const float* x = audio.getReadPointer (c);
        for (int i = 0; i < count; ++i)
        {
            const double y = highPass.step (shelf.step (static_cast<double> (x[first + i])));
            power[static_cast<size_t> (i)] += y * y;
        }
    }
    return power;
}

// Integrated loudness of samples [first, first + count): 400 ms blocks every 100 ms,
// absolute gate at -70 LUFS, relative gate 10 LU below the gated mean. -inf for silence.
inline double integratedLufs (const juce::AudioBuffer<float>& audio, double rate, int first = 0, int count = -1)
{
    if (count < 0)
        count = audio.getNumSamples() - first;
    const auto power = kWeightedPower (audio, first, count);
    const int block = static_cast<int> (0.4 * rate), hop = static_cast<int> (0.1 * rate);
    std::vector<double> blocks;
    for (int start = 0; start + block <= count; start += hop)
    {
        double sum = 0;
        for (int i = start; i < start + block; ++i)
            sum += power[static_cast<size_t> (i)];
        blocks.push_back (sum / block);
    }
    const auto lufs = [] (double meanSquare) { return -0.691 + 10.0 * std::log10 (std::max (meanSquare, 1e-30)); };
    const auto gatedMean = [&] (double gate)
    {
        double sum = 0;
        int n = 0;
        for (const auto b : blocks)
            if (lufs (b) > gate)
            {
                sum += b;
                ++n;
            }
        return n > 0 ? sum / n : 0.0;
    };
    const double absolute = gatedMean (-70.0);
    if (absolute <= 0)
        return -HUGE_VAL;
    const double relative = gatedMean (lufs (absolute) - 10.0);
    return relative > 0 ? lufs (relative) : -HUGE_VAL;
}

// True peak in dBFS: the largest sample of the signal upsampled four times with a
// windowed-sinc interpolator (and the samples themselves).
inline double truePeakDb (const juce::AudioBuffer<float>& audio, int first = 0, int count = -1)
{
    if (count < 0)
        count = audio.getNumSamples() - first;
    constexpr int taps = 12; // each side
    constexpr int factor = 4;
    static const std::vector<double> kernel = []
    {
        std::vector<double> k (static_cast<size_t> (factor * 2 * taps + 1));
        for (int j = -factor * taps; j <= factor * taps; ++j)
        {
            const double t = static_cast<double> (j) / factor;
            const double sinc = j == 0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
            const double window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * t / (taps + 1));
            k[static_cast<size_t> (j + factor * taps)] = sinc * window;
        }
        return k;
    }();
    double peak = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer (c);
        peak = std::max (peak, static_cast<double> (testsupport::peakAbs (channel (audio, c), static_cast<size_t> (first), static_cast<size_t> (first + count))));
        for (int i = first; i < first + count; ++i)
        {
            for (int phase = 1; phase < factor; ++phase)
            {
                double v = 0;
                for (int k = -taps + 1; k <= taps; ++k)
                {
                    const int at = i + k;
                    if (at < 0 || at >= audio.getNumSamples())
                        continue;
                    v += static_cast<double> (x[at]) * kernel[static_cast<size_t> ((k * factor - phase) + factor * taps)];
                }
                peak = std::max (peak, std::abs (v));
            }
        }
    }
    return 20.0 * std::log10 (std::max (peak, 1e-12));
}

// RMS in dBFS of both channels over [first, first + count).
inline double rmsDb (const juce::AudioBuffer<float>& audio, int first, int count)
{
    double sum = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        sum += testsupport::energy (channel (audio, c), static_cast<size_t> (first), static_cast<size_t> (first + count));
    return 10.0 * std::log10 (std::max (sum / (audio.getNumChannels() * std::max (1, count)), 1e-30));
}
} // namespace hosttest
