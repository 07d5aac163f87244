/*
 * Turns a loaded stereo response into taps for the processing rate. conformResponse drives the
 * work: trimSilentEnds cuts both channels at the same points, convertRate resamples each channel
 * on its own, and a gain then makes up for the changed number of taps. Trimming comes first, so
 * silent ends are neither filtered nor counted against the length cap. Each LowPass serves one
 * pass over one channel, so no filter state carries over.
 */
#include "ir/ResponseConversion.h"

#include <algorithm>
#include <cmath>

namespace cv
{
namespace
{
// Second-order Butterworth low-pass by the bilinear transform, corner at
// `corner` times the rate it runs at. Double-precision state, float samples.
struct LowPass
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    explicit LowPass (double corner)
    {
        const double pi = 3.14159265358979323846;
        const double root2 = 1.41421356237309504880;
        // The floor of 0.001 keeps the division away from tan (0). The gain at 0 Hz is 1, since b0
        // + b1 + b2 and 1 + a1 + a2 both come to 4 x norm.
        const double k = 1.0 / std::tan (pi * std::max (0.001, corner));
        const double norm = 1.0 / (1.0 + root2 * k + k * k);
        b0 = norm;
        b1 = 2.0 * norm;
        b2 = norm;
        a1 = 2.0 * norm * (1.0 - k * k);
        a2 = norm * (1.0 - root2 * k + k * k);
    }

    void run (float* x, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            const double in = x[i];
            double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The decaying state is cut at 1e-8 rather than left to run
            // through denormal values.
            if (! (out < -1.0e-8 || out > 1.0e-8))
                out = 0.0;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            x[i] = static_cast<float> (out);
        }
    }
};
} // namespace

StereoTaps trimSilentEnds (const StereoTaps& taps)
{
    const std::size_t n = std::min (taps.left.size(), taps.right.size());
    if (n == 0)
        return { { 1.0f }, { 1.0f } };

    const auto loud = [] (float s) { return std::abs (s) >= kTrimThreshold; };
    std::size_t lead = n, trail = n;
    for (const auto* ch : { &taps.left, &taps.right })
    {
        std::size_t first = 0;
        while (first < n && ! loud ((*ch)[first]))
            ++first;
        std::size_t quietEnd = 0;
        while (quietEnd < n && ! loud ((*ch)[n - 1 - quietEnd]))
            ++quietEnd;
        // The smaller count wins, so the channels keep their relative timing. With n = 10, left
        // loud over 3..6 and right over 5..8, lead is 3 and trail 1: samples 3..8 stay on both.
        lead = std::min (lead, first);
        trail = std::min (trail, quietEnd);
    }
    // Has to precede the subtraction below: with lead and trail both n, the unsigned n - lead -
    // trail would wrap.
    if (lead == n)
        return { { 0.0f }, { 0.0f } };

    const std::size_t length = std::max<std::size_t> (1, n - lead - trail);
    const auto from = static_cast<std::ptrdiff_t> (lead);
    const auto to = static_cast<std::ptrdiff_t> (lead + length);
    return { { taps.left.begin() + from, taps.left.begin() + to }, { taps.right.begin() + from, taps.right.begin() + to } };
}

std::vector<float> convertRate (const std::vector<float>& x, double fromRate, double toRate)
{
    if (fromRate == toRate || x.empty())
        return x;

    const double step = fromRate / toRate; // input samples per output sample
    const double exact = std::nearbyint (std::max (1.0, static_cast<double> (x.size()) / step));
    const auto length = static_cast<std::size_t> (std::min (exact, static_cast<double> (kMaxResponseTaps)));

    // The input, zero past its end, as far as the interpolation reaches.
    const auto reach = static_cast<std::size_t> (std::nearbyint (static_cast<double> (length) * step)) + 3;
    std::vector<float> in (std::max (reach, x.size()) + 1, 0.0f);
    std::copy (x.begin(), x.end(), in.begin());

    const bool down = step > 1.0001;
    const bool up = step < 0.9999;
    // Relative to the rate the filter runs at: 96000 to 48000 Hz gives step 2 and 0.25 of the
    // input rate, 48000 to 96000 Hz gives step 0.5 and 0.25 of the output rate, 24 kHz both times.
    const double corner = step > 1.0 ? 0.5 / step : 0.5 * step;
    if (down)
        LowPass (corner).run (in.data(), reach);

    std::vector<float> out (length);
    std::size_t at = 0;
    double frac = 0.0;
    for (std::size_t m = 0; m < length; ++m)
    {
        const auto alpha = static_cast<float> (frac);
        out[m] = in[at] + alpha * (in[at + 1] - in[at]);
        frac += step;
        // A loop, as a step above 1 can pass several input samples: step 1.5 reads at 0, 1.5, 3.
        while (frac >= 1.0)
        {
            ++at;
            frac -= 1.0;
        }
    }

    if (up)
        LowPass (corner).run (out.data(), out.size());
    return out;
}

StereoTaps conformResponse (const StereoTaps& taps, double fromRate, double toRate)
{
    auto trimmed = trimSilentEnds (taps);
    // The negated comparisons also catch a NaN rate, which would otherwise reach the length
    // calculation.
    if (! (fromRate > 0.0) || ! (toRate > 0.0) || fromRate == toRate)
    {
        trimmed.left.resize (std::min (trimmed.left.size(), kMaxResponseTaps));
        trimmed.right.resize (trimmed.left.size());
        return trimmed;
    }

    StereoTaps out { convertRate (trimmed.left, fromRate, toRate), convertRate (trimmed.right, fromRate, toRate) };
    // From 96000 to 48000 Hz about half the taps remain, so a gain of 2 keeps their sum.
    const auto gain = static_cast<float> (fromRate / toRate);
    for (auto* ch : { &out.left, &out.right })
        for (auto& s : *ch)
            s *= gain;
    return out;
}
} // namespace cv
