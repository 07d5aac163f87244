#pragma once

// Small operations shared by the engine and its machines. Plain maths, no state
// of their own, no allocation; callable from any thread.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/Pair.h"

namespace cv
{
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

// Peak follower: level plus its one-pole attack and release coefficients.
struct Env
{
    float level = 0.0f;
    float att = 0.0f;
    float rel = 0.0f;
};

// Trapezoidal (zero-delay-feedback) state-variable filter: coefficients, then the
// two integrator states.
struct Svf
{
    float g = 0.0f;
    float k = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float ic1 = 0.0f;
    float ic2 = 0.0f;
};

struct SvfOut
{
    float bp;
    float lp;
    float hp;
};

// One-pole coefficient for a time constant, seconds. expm1 keeps the precision of
// the tiny coefficients of long time constants at high rates.
inline float onePoleForTime (float sampleRate, float seconds) noexcept
{
    return (float) -std::expm1 (-1.0 / ((double) sampleRate * (double) seconds));
}

// One-pole coefficient for a corner frequency, Hz; the corner is held below 0.45 x sr.
inline float onePoleForHz (float sampleRate, float hz) noexcept
{
    const double f = std::fmin ((double) hz, 0.45 * (double) sampleRate);
    return (float) -std::expm1 (-2.0 * 3.14159265358979323846 * f / (double) sampleRate);
}

inline void followPeak (Env& e, float a) noexcept
{
    e.level += (a - e.level) * (a > e.level ? e.att : e.rel);
}

// Next value of the engine's xorshift generator, uniform in [-1, 1).
inline float noise (std::uint32_t& rng) noexcept
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return (float) (rng & 0xffffffu) * (1.0f / 8388608.0f) - 1.0f;
}

// exp(2a) - 1 for 0 <= a <= 9.5 (relative error about 1e-7, also near 0), from
// 2^k x 2^f with |f| <= 0.5. NaN in gives NaN out.
inline float expm1Twice (float a) noexcept
{
    const int k = (int) (a * 2.88539008f + 0.5f); // nearest integer to 2a / ln 2
    // f = 2a - k ln 2, with ln 2 split in two so the reduction stays exact; |f| <= 0.347.
    const float fk = (float) k;
    const float f = (2.0f * a - fk * 0.693145751953125f) - fk * 1.42860682e-6f;
    // e^f - 1 by its Taylor series to f^7 (error below 3e-9 on this interval).
    const float q = f * (1.0f + f * (0.5f + f * (1.66666667e-1f + f * (4.16666667e-2f + f * (8.33333333e-3f + f * (1.38888889e-3f + f * 1.98412698e-4f))))));
    const std::uint32_t bits = ((std::uint32_t) k + 127u) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return scale * q + (scale - 1.0f);
}

// tanh, absolute error below 1e-6 for every finite input (tests show the bound).
inline float fastTanh (float x) noexcept
{
    const float ax = std::fabs (x);
    const float a = ax > 9.5f ? 9.5f : ax; // tanh(9.5) is 1 to within 2e-8; NaN passes
    const float e = expm1Twice (a);
    return std::copysign (e / (e + 2.0f), x);
}

// Soft clip: unchanged within +-1, beyond it 1 + tanh(|x| - 1) with the sign of x,
// so the result stays inside +-2.
inline float softClip (float x) noexcept
{
    const float ax = std::fabs (x);
    if (! (ax > 1.0f))
        return x;
    return std::copysign (1.0f + fastTanh (ax - 1.0f), x);
}

// sin(2 pi x) for a phase in turns, x >= -0.5 (absolute error below 3e-7).
inline float sinTurns (float x) noexcept
{
    const float r = x - (float) (int) (x + 0.5f); // into [-0.5, 0.5]
    const float ar = std::fabs (r);
    const float u = ar < 0.5f - ar ? ar : 0.5f - ar; // sin(2 pi u) = sin(2 pi (0.5 - u)), u in [0, 0.25]
    const float t = u * kTwoPi;
    const float t2 = t * t;
    const float s = t * (1.0f + t2 * (-1.66666667e-1f + t2 * (8.33333333e-3f + t2 * (-1.98412698e-4f + t2 * (2.75573192e-6f + t2 * -2.50521084e-8f)))));
    return std::copysign (s, r);
}

// Four-point Catmull-Rom read of a circular line of length size at a delay of
// d samples behind the write index, d clamped to [3, size - 4]. The integer and
// fractional parts of the delay are kept apart, so the read keeps its fraction
// however long the line is.
inline float readLine (const float* line, int size, int writeIndex, float d) noexcept
{
    const float maxD = (float) (size - 4);
    d = d > 3.0f ? d : 3.0f; // also turns NaN into 3
    d = d < maxD ? d : maxD;
    const int di = (int) d;
    const float df = d - (float) di;
    // p = writeIndex - d = (writeIndex - di - 1) + (1 - df), or exactly writeIndex - di.
    int i = writeIndex - di - (df > 0.0f ? 1 : 0);
    const float t = df > 0.0f ? 1.0f - df : 0.0f;
    i += i < 0 ? size : 0;
    const int im1 = i == 0 ? size - 1 : i - 1;
    const int ip1 = i + 1 >= size ? i + 1 - size : i + 1;
    const int ip2 = i + 2 >= size ? i + 2 - size : i + 2;
    const float ym1 = line[im1], y0 = line[i], y1 = line[ip1], y2 = line[ip2];
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

// Svf coefficients for a cutoff (Hz, raised to 10 and held below 0.45 x sr) and a damping.
inline void updateSvf (Svf& s, float sampleRate, float cutoffHz, float damping) noexcept
{
    float f = cutoffHz < 10.0f ? 10.0f : cutoffHz;
    const float fMax = 0.45f * sampleRate;
    f = f > fMax ? fMax : f;
    s.g = std::tan (kPi * f / sampleRate);
    s.k = damping;
    s.a1 = 1.0f / (1.0f + s.g * (s.g + damping));
    s.a2 = s.g * s.a1;
    s.a3 = s.g * s.a2;
}

inline SvfOut stepSvf (Svf& s, float x) noexcept
{
    const float t = x - s.ic2;
    const float bp = s.a1 * s.ic1 + s.a2 * t;
    const float lp = s.ic2 + s.a2 * s.ic1 + s.a3 * t;
    s.ic1 = 2.0f * bp - s.ic1;
    s.ic2 = 2.0f * lp - s.ic2;
    return { bp, lp, x - s.k * bp - lp };
}
// ---- The same operations on a left/right pair (identical arithmetic per lane).

inline Pair expm1Twice (Pair a) noexcept
{
    const PairMask k = truncToInt (a * 2.88539008f + 0.5f);
    const Pair fk = toFloat (k);
    const Pair f = (2.0f * a - fk * 0.693145751953125f) - fk * 1.42860682e-6f;
    const Pair q = f * (1.0f + f * (0.5f + f * (1.66666667e-1f + f * (4.16666667e-2f + f * (8.33333333e-3f + f * (1.38888889e-3f + f * 1.98412698e-4f))))));
    const Pair scale = (Pair) ((k + 127) << 23);
    return scale * q + (scale - 1.0f);
}

inline Pair fastTanh (Pair x) noexcept
{
    const Pair ax = absPair (x);
    const Pair a = select (ax > 9.5f, splat (9.5f), ax);
    const Pair e = expm1Twice (a);
    return copySignPair (e / (e + 2.0f), x);
}

inline Pair softClip (Pair x) noexcept
{
    const Pair ax = absPair (x);
    const PairMask over = ax > 1.0f;
    if (! anyLane01 (over))
        return x; // the usual case: both channels inside +-1
    const Pair clipped = 1.0f + fastTanh (select (over, ax - 1.0f, splat (0.0f)));
    return copySignPair (select (over, clipped, ax), x);
}

inline Pair sinTurns (Pair x) noexcept
{
    const Pair r = x - toFloat (truncToInt (x + 0.5f));
    const Pair ar = absPair (r);
    const Pair u = select (ar < 0.5f - ar, ar, 0.5f - ar);
    const Pair t = u * kTwoPi;
    const Pair t2 = t * t;
    const Pair sn = t * (1.0f + t2 * (-1.66666667e-1f + t2 * (8.33333333e-3f + t2 * (-1.98412698e-4f + t2 * (2.75573192e-6f + t2 * -2.50521084e-8f)))));
    return copySignPair (sn, r);
}

// Slot and fraction of a Catmull-Rom read (see readLine).
struct ReadPoint
{
    int i;   // slot of y0
    float t; // 0..1
};

inline ReadPoint readPoint (int size, int writeIndex, float d) noexcept
{
    const float maxD = (float) (size - 4);
    d = d > 3.0f ? d : 3.0f;
    d = d < maxD ? d : maxD;
    const int di = (int) d;
    const float df = d - (float) di;
    int i = writeIndex - di - (df > 0.0f ? 1 : 0);
    i += i < 0 ? size : 0;
    return { i, df > 0.0f ? 1.0f - df : 0.0f };
}

// Two lines of the same length and write index, read at a delay pair.
inline Pair readLinePair (const float* left, const float* right, int size, int writeIndex, Pair d) noexcept
{
    const ReadPoint pl = readPoint (size, writeIndex, d[0]);
    const ReadPoint pr = readPoint (size, writeIndex, d[1]);
    auto taps = [size] (const float* line, int i, float& ym1, float& y0, float& y1, float& y2) {
        const int im1 = i == 0 ? size - 1 : i - 1;
        const int ip1 = i + 1 >= size ? i + 1 - size : i + 1;
        const int ip2 = i + 2 >= size ? i + 2 - size : i + 2;
        ym1 = line[im1];
        y0 = line[i];
        y1 = line[ip1];
        y2 = line[ip2];
    };
    float lm1, l0, l1, l2, rm1, r0, r1, r2;
    taps (left, pl.i, lm1, l0, l1, l2);
    taps (right, pr.i, rm1, r0, r1, r2);
    const Pair ym1 = makePair (lm1, rm1), y0 = makePair (l0, r0), y1 = makePair (l1, r1), y2 = makePair (l2, r2);
    const Pair t = makePair (pl.t, pr.t);
    const Pair c1 = 0.5f * (y1 - ym1);
    const Pair c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const Pair c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}
} // namespace cv
