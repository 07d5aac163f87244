#pragma once

// Small operations shared by the engine and its machines. Plain maths, no state
// of their own, no allocation; callable from any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/Vec4.h"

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

// tanh as x P(x^2) / Q(x^2) on |x| <= 7.7 (fitted for this engine; beyond, tanh is
// within 4.2e-7 of 1). Absolute error below 1e-6 for every finite input, shown in
// tests; short enough to sit in the feedback path of every sample. NaN passes.
namespace tanhfit
{
    constexpr float kLimit = 7.7f;
    constexpr float p0 = 0.999999539f, p1 = 0.129407935f, p2 = 2.96799236e-3f, p3 = 1.16274815e-5f;
    constexpr float q1 = 0.462739532f, q2 = 2.38830860e-2f, q3 = 2.41159824e-4f, q4 = 2.52591845e-7f;
} // namespace tanhfit

inline float fastTanh (float x) noexcept
{
    using namespace tanhfit;
    x = x > kLimit ? kLimit : (x < -kLimit ? -kLimit : x);
    const float s = x * x;
    const float s2 = s * s;
    const float num = (p0 + p1 * s) + s2 * (p2 + p3 * s);
    const float den = (1.0f + q1 * s) + s2 * ((q2 + q3 * s) + s2 * q4);
    const float t = x * num / den;
    return t > 1.0f ? 1.0f : (t < -1.0f ? -1.0f : t);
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

// fastTanh on every lane of a Vec4 or a Vec8.
template <class V>
CV_LANES_INLINE V fastTanhLanes (V x) noexcept
{
    using namespace tanhfit;
    CV_LANES_CONSTANT (V, lim, kLimit);
    CV_LANES_CONSTANT (V, negLim, -kLimit);
    CV_LANES_CONSTANT (V, one, 1.0f);
    CV_LANES_CONSTANT (V, vp0, p0);
    CV_LANES_CONSTANT (V, vp1, p1);
    CV_LANES_CONSTANT (V, vp2, p2);
    CV_LANES_CONSTANT (V, vp3, p3);
    CV_LANES_CONSTANT (V, vq1, q1);
    CV_LANES_CONSTANT (V, vq2, q2);
    CV_LANES_CONSTANT (V, vq3, q3);
    CV_LANES_CONSTANT (V, vq4, q4);
    // The clamps as min and max: the same values (NaN passes through).
    x = maxLanes (negLim, minLanes (lim, x));
    const V s = x * x;
    const V s2 = s * s;
    const V num = (vp0 + vp1 * s) + s2 * (vp2 + vp3 * s);
    const V den = (one + vq1 * s) + s2 * ((vq2 + vq3 * s) + s2 * vq4);
    const V t = x * num / den;
    return minLanes (one, maxLanes (-one, t));
}

inline Vec4 fastTanh (Vec4 x) noexcept { return fastTanhLanes (x); }

inline Vec4 softClip (Vec4 x) noexcept
{
    CV_VEC4_CONSTANT (one, 1.0f);
    CV_VEC4_CONSTANT (zero, 0.0f);
    const Vec4 ax = abs4 (x);
    const Mask4 over = ax > one;
    if (! anyLane01 (over))
        return x; // the usual case: both channels inside +-1
    const Vec4 clipped = one + fastTanh (select (over, ax - one, zero));
    return copySign4 (select (over, clipped, ax), x);
}

// sin(2 pi u) for u in [0, 0.25] on every lane of a Vec4 or a Vec8: sinTurns
// after its reduction.
template <class V>
CV_LANES_INLINE V sinQuarterLanes (V u) noexcept
{
    CV_LANES_CONSTANT (V, one, 1.0f);
    CV_LANES_CONSTANT (V, twoPi, kTwoPi);
    CV_LANES_CONSTANT (V, c3, -1.66666667e-1f);
    CV_LANES_CONSTANT (V, c5, 8.33333333e-3f);
    CV_LANES_CONSTANT (V, c7, -1.98412698e-4f);
    CV_LANES_CONSTANT (V, c9, 2.75573192e-6f);
    CV_LANES_CONSTANT (V, c11, -2.50521084e-8f);
    const V t = u * twoPi;
    const V t2 = t * t;
    const V t4 = t2 * t2;
    // Odd Taylor series to t^11, in Estrin's grouping for a shorter dependency chain.
    const V lo = (one + c3 * t2) + t4 * (c5 + c7 * t2);
    const V hi = c9 + c11 * t2;
    return t * (lo + (t4 * t4) * hi);
}

// sinTurns on every lane of a Vec4 or a Vec8.
template <class V>
CV_LANES_INLINE V sinTurnsLanes (V x) noexcept
{
    using M = typename Lanes<V>::Mask;
    CV_LANES_CONSTANT (V, half, 0.5f);
    const V r = x - __builtin_convertvector (__builtin_convertvector (x + half, M), V);
    const V ar = absLanes (r);
    const V u = selectLanes<V> (ar < half - ar, ar, half - ar);
    return copySignLanes (sinQuarterLanes (u), r);
}

inline Vec4 sinTurns (Vec4 x) noexcept { return sinTurnsLanes (x); }

// Four-point Catmull-Rom between y0 and y1 at fraction t, lane by lane.
inline Vec4 catmullRom4 (Vec4 ym1, Vec4 y0, Vec4 y1, Vec4 y2, Vec4 t) noexcept
{
    CV_VEC4_CONSTANT (half, 0.5f);
    CV_VEC4_CONSTANT (two, 2.0f);
    CV_VEC4_CONSTANT (twoHalf, 2.5f);
    CV_VEC4_CONSTANT (oneHalf, 1.5f);
    const Vec4 c1 = half * (y1 - ym1);
    const Vec4 c2 = ym1 - twoHalf * y0 + two * y1 - half * y2;
    const Vec4 c3 = half * (y2 - ym1) + oneHalf * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

// Two lines of the same length and write index, read at a delay pair. The same
// arithmetic as readLine, both channels at once; away from the end of the line
// each channel's four slots come in one load.
inline Vec4 readLinePair (const float* left, const float* right, int size, int writeIndex, Vec4 d) noexcept
{
    CV_VEC4_CONSTANT (three, 3.0f);
    CV_VEC4_CONSTANT (zero, 0.0f);
    CV_VEC4_CONSTANT (one, 1.0f);
    const Vec4 maxD = splat ((float) (size - 4));
    d = select (d > three, d, three); // also turns NaN into 3
    d = select (d < maxD, d, maxD);
    const Mask4 di = truncToInt (d);
    const Vec4 df = d - toFloat (di);
    const Mask4 hasFraction = df > zero;
    // p = writeIndex - d = (writeIndex - di - 1) + (1 - df), or exactly writeIndex - di.
    Mask4 i = writeIndex - di + hasFraction; // the mask is -1 where df > 0
    i += (i < 0) & Mask4 { size, size, size, size };
    const Vec4 t = select (hasFraction, one - df, zero);

    Vec4 rl, rr; // slots i - 1 .. i + 2 of each line, oldest first
    const int il = i[0], ir = i[1];
    const unsigned inside = (unsigned) (size - 3);
    if ((unsigned) (il - 1) < inside && (unsigned) (ir - 1) < inside)
    {
        std::memcpy (&rl, left + il - 1, sizeof rl);
        std::memcpy (&rr, right + ir - 1, sizeof rr);
    }
    else
    {
        auto slots = [size] (const float* line, int k) {
            return Vec4 { line[k == 0 ? size - 1 : k - 1], line[k], line[k + 1 >= size ? k + 1 - size : k + 1],
                          line[k + 2 >= size ? k + 2 - size : k + 2] };
        };
        rl = slots (left, il);
        rr = slots (right, ir);
    }
    const Vec4 lo = __builtin_shufflevector (rl, rr, 0, 4, 1, 5);
    const Vec4 hi = __builtin_shufflevector (rl, rr, 2, 6, 3, 7);
    const Vec4 ym1 = lo;
    const Vec4 y0 = __builtin_shufflevector (lo, lo, 2, 3, 2, 3);
    const Vec4 y1 = hi;
    const Vec4 y2 = __builtin_shufflevector (hi, hi, 2, 3, 2, 3);

    return catmullRom4 (ym1, y0, y1, y2, t);
}
// ---- Four consecutive samples of one channel in the lanes of a Vec4.

// Four consecutive samples as one vector.
inline Vec4 load4 (const float* p) noexcept
{
    Vec4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store4 (float* p, Vec4 v) noexcept { std::memcpy (p, &v, sizeof v); }

// softClip on every lane of a Vec4 or a Vec8 (the Vec4 form above looks at two
// lanes only).
template <class V>
CV_LANES_INLINE V softClipLanes (V x) noexcept
{
    CV_LANES_CONSTANT (V, one, 1.0f);
    CV_LANES_CONSTANT (V, zero, 0.0f);
    const V ax = absLanes (x);
    const auto over = ax > one;
    if (! Lanes<V>::any (over))
        return x;
    const V clipped = one + fastTanhLanes (selectLanes<V> (over, ax - one, zero));
    return copySignLanes (selectLanes<V> (over, clipped, ax), x);
}

inline Vec4 softClip4 (Vec4 x) noexcept { return softClipLanes (x); }

// Four-point Catmull-Rom on every lane of a Vec4 or a Vec8: catmullRom4's
// arithmetic.
template <class V>
CV_LANES_INLINE V catmullRomLanes (V ym1, V y0, V y1, V y2, V t) noexcept
{
    CV_LANES_CONSTANT (V, half, 0.5f);
    CV_LANES_CONSTANT (V, two, 2.0f);
    CV_LANES_CONSTANT (V, twoHalf, 2.5f);
    CV_LANES_CONSTANT (V, oneHalf, 1.5f);
    const V c1 = half * (y1 - ym1);
    const V c2 = ym1 - twoHalf * y0 + two * y1 - half * y2;
    const V c3 = half * (y2 - ym1) + oneHalf * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

// Catmull-Rom reads of one line for Lanes<V>::count consecutive samples written
// at slots w, w + 1 ... (wrapped), at delays d: readLine's arithmetic, lane by
// lane. Each sample's four slots come in one load away from the end of the
// line; the loads are then turned into the four slot vectors.
template <class V>
CV_LANES_INLINE V readLineLanes (const float* line, std::int32_t size, std::int32_t w, V d) noexcept
{
    using M = typename Lanes<V>::Mask;
    constexpr int count = Lanes<V>::count;
    CV_LANES_CONSTANT (V, three, 3.0f);
    CV_LANES_CONSTANT (V, zero, 0.0f);
    CV_LANES_CONSTANT (V, one, 1.0f);
    const V maxD = Lanes<V>::all ((float) (size - 4));
    // The 3 kept from GCC's sight, so that the clamp is one max instruction.
    const V low = opaqueLanes (three);
    d = selectLanes<V> (d > low, d, low); // also turns NaN into 3
    d = selectLanes<V> (d < maxD, d, maxD);
    const M di = __builtin_convertvector (d, M);
    const V df = d - __builtin_convertvector (di, V);
    const M hasFraction = df > zero;
    const V t = selectLanes<V> (hasFraction, one - df, zero);
    // p = writeIndex - d = (writeIndex - di - 1) + (1 - df), or exactly writeIndex - di:
    // slot i of each sample lies `back` slots behind its own.
    const M back = di - hasFraction; // the mask is -1 where df > 0

    // The usual case: every sample the same slots behind its own (the delay's
    // whole part the same for all of them, as it is but for a modulated delay
    // stepping by one), the slots of all of them in one stretch away from the
    // end of the line (slots 1 .. size - 3). Then the four slot vectors are four
    // plain loads. Tested on the first sample's slot alone: 0.4 to 1.4 ns per
    // frame less than per lane, in the baseline build.
    int first = w - back[0];
    first += first < 0 ? size : 0;
    if (Lanes<V>::every (back == (M {} + back[0])) && first >= 1 && first + count <= size - 2)
    {
        const float* const p = line + first;
        return catmullRomLanes<V> (loadLanes<V> (p - 1), loadLanes<V> (p), loadLanes<V> (p + 1), loadLanes<V> (p + 2), t);
    }

    const M sizes = M {} + size;
    M offsets;
    if constexpr (count == 4)
        offsets = M { 0, 1, 2, 3 };
    else
        offsets = M { 0, 1, 2, 3, 4, 5, 6, 7 };
    M wpos = w + offsets;
    wpos -= (wpos >= sizes) & sizes;
    M i = wpos - back;
    i += (i < 0) & sizes;
    const M away = (i > 0) & (i < sizes - 2);
    const bool allAway = Lanes<V>::every (away);

    Vec4 r[count]; // slots i - 1 .. i + 2 of each sample, oldest first
    for (int k = 0; k < count; ++k)
    {
        const int s = i[k];
        if (allAway || (unsigned) (s - 1) < (unsigned) (size - 3))
            std::memcpy (&r[k], line + s - 1, sizeof r[k]);
        else
            r[k] = Vec4 { line[s == 0 ? size - 1 : s - 1], line[s], line[s + 1 >= size ? s + 1 - size : s + 1],
                          line[s + 2 >= size ? s + 2 - size : s + 2] };
    }
    V ym1, y0, y1, y2;
    if constexpr (count == 4)
    {
        const Vec4 a = __builtin_shufflevector (r[0], r[1], 0, 4, 1, 5);
        const Vec4 b = __builtin_shufflevector (r[2], r[3], 0, 4, 1, 5);
        const Vec4 c = __builtin_shufflevector (r[0], r[1], 2, 6, 3, 7);
        const Vec4 f = __builtin_shufflevector (r[2], r[3], 2, 6, 3, 7);
        ym1 = __builtin_shufflevector (a, b, 0, 1, 4, 5);
        y0 = __builtin_shufflevector (a, b, 2, 3, 6, 7);
        y1 = __builtin_shufflevector (c, f, 0, 1, 4, 5);
        y2 = __builtin_shufflevector (c, f, 2, 3, 6, 7);
    }
    else
    {
        // Samples 0..3 in the lower halves, 4..7 in the upper, then the same
        // four-by-four turn within each half.
        const V q0 = __builtin_shufflevector (r[0], r[4], 0, 1, 2, 3, 4, 5, 6, 7);
        const V q1 = __builtin_shufflevector (r[1], r[5], 0, 1, 2, 3, 4, 5, 6, 7);
        const V q2 = __builtin_shufflevector (r[2], r[6], 0, 1, 2, 3, 4, 5, 6, 7);
        const V q3 = __builtin_shufflevector (r[3], r[7], 0, 1, 2, 3, 4, 5, 6, 7);
        const V a = __builtin_shufflevector (q0, q1, 0, 8, 1, 9, 4, 12, 5, 13);
        const V b = __builtin_shufflevector (q2, q3, 0, 8, 1, 9, 4, 12, 5, 13);
        const V c = __builtin_shufflevector (q0, q1, 2, 10, 3, 11, 6, 14, 7, 15);
        const V f = __builtin_shufflevector (q2, q3, 2, 10, 3, 11, 6, 14, 7, 15);
        ym1 = __builtin_shufflevector (a, b, 0, 1, 8, 9, 4, 5, 12, 13);
        y0 = __builtin_shufflevector (a, b, 2, 3, 10, 11, 6, 7, 14, 15);
        y1 = __builtin_shufflevector (c, f, 0, 1, 8, 9, 4, 5, 12, 13);
        y2 = __builtin_shufflevector (c, f, 2, 3, 10, 11, 6, 7, 14, 15);
    }
    return catmullRomLanes<V> (ym1, y0, y1, y2, t);
}

inline Vec4 readLineFour (const float* line, std::int32_t size, std::int32_t w, Vec4 d) noexcept
{
    return readLineLanes<Vec4> (line, size, w, d);
}

// Copies n values into a circular line from slot pos, wrapping at size.
inline void writeRun (float* line, std::int32_t size, std::int32_t pos, const float* from, int n) noexcept
{
    const int first = std::min (n, (int) (size - pos));
    std::memcpy (line + pos, from, sizeof (float) * (size_t) first);
    if (first < n)
        std::memcpy (line, from + first, sizeof (float) * (size_t) (n - first));
}

// Zeroes the n slots (n <= size) that lie from..from + n - 1 slots behind index
// pos of a circular line (from >= 1: slot pos - 1 is one behind), wrapping at size.
inline void clearBehind (float* line, std::int32_t size, std::int32_t pos, std::int32_t from, std::int32_t n) noexcept
{
    if (n <= 0)
        return;
    // The oldest slot of the stretch, then forwards.
    std::int32_t start = pos - from - n + 1;
    while (start < 0)
        start += size;
    const std::int32_t first = std::min (n, size - start);
    std::fill (line + start, line + start + first, 0.0f);
    std::fill (line, line + (n - first), 0.0f);
}
} // namespace cv
