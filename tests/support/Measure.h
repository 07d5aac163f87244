// Levels of rendered audio, for the tests of every layer: the peak, energy and
// RMS of a stretch [from, to) of one channel, and how far two renders differ. A
// stretch is clamped to what the channel holds, so a window that runs past the
// end measures what is there. Channels of float samples, or of double (an
// analysis's own filtered copy).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

namespace testsupport
{
// "To the end of the channel", as a stretch's end.
inline constexpr std::size_t kToEnd = std::numeric_limits<std::size_t>::max();

namespace measure
{
template <typename T>
std::span<const T> stretch (std::span<const T> x, std::size_t from, std::size_t to)
{
    to = std::min (to, x.size());
    from = std::min (from, to);
    return x.subspan (from, to - from);
}

template <typename T>
T peakAbs (std::span<const T> x, std::size_t from, std::size_t to)
{
    T m = 0;
    for (const T v : stretch (x, from, to))
        m = std::max (m, std::fabs (v));
    return m;
}

template <typename T>
std::size_t peakIndex (std::span<const T> x, std::size_t from, std::size_t to)
{
    const auto s = stretch (x, from, to);
    std::size_t best = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (std::fabs (s[i]) > std::fabs (s[best]))
            best = i;
    return std::min (from, x.size()) + best;
}

template <typename T>
double energy (std::span<const T> x, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (const T v : stretch (x, from, to))
        e += static_cast<double> (v) * static_cast<double> (v);
    return e;
}

template <typename T>
double rms (std::span<const T> x, std::size_t from, std::size_t to)
{
    const auto n = stretch (x, from, to).size();
    return n == 0 ? 0.0 : std::sqrt (energy (x, from, to) / static_cast<double> (n));
}
} // namespace measure

inline std::span<const float> stretch (std::span<const float> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::stretch (x, from, to); }
inline std::span<const double> stretch (std::span<const double> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::stretch (x, from, to); }

inline float peakAbs (std::span<const float> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::peakAbs (x, from, to); }
inline double peakAbs (std::span<const double> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::peakAbs (x, from, to); }

// Index in x of the first largest magnitude of the stretch (from, when it is empty).
inline std::size_t peakIndex (std::span<const float> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::peakIndex (x, from, to); }
inline std::size_t peakIndex (std::span<const double> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::peakIndex (x, from, to); }

// Sum of squares, in double so long stretches keep their small terms.
inline double energy (std::span<const float> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::energy (x, from, to); }
inline double energy (std::span<const double> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::energy (x, from, to); }

// 0 for an empty stretch.
inline double rms (std::span<const float> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::rms (x, from, to); }
inline double rms (std::span<const double> x, std::size_t from = 0, std::size_t to = kToEnd) { return measure::rms (x, from, to); }

// The largest |a[k] - b[k]| over the stretch [from, to) of both (each clamped
// to the shorter), in double so it is the exact difference of the two floats.
inline double maxDifference (std::span<const float> a, std::span<const float> b, std::size_t from = 0,
                             std::size_t to = kToEnd)
{
    const std::size_t n = std::min (a.size(), b.size());
    const auto x = stretch (a.first (n), from, to), y = stretch (b.first (n), from, to);
    double m = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k)
        m = std::max (m, std::fabs (static_cast<double> (x[k]) - static_cast<double> (y[k])));
    return m;
}

// A linear level in dB; silence reads as floorDb.
inline double toDb (double linear, double floorDb = -300.0)
{
    return linear > 0.0 ? std::max (floorDb, 20.0 * std::log10 (linear)) : floorDb;
}
} // namespace testsupport
