#pragma once

// Four float lanes in one SIMD register. The loop holds the two channels in lanes
// 0 (left) and 1 (right), lanes 2 and 3 riding along unused; the runs of four
// samples, REVERSE's four heads and ICE's four grain taps fill all four. GCC /
// Clang vector extensions, so it compiles to SSE, NEON or plain code.

#include <cstdint>

namespace cv
{
using Vec4 = float __attribute__ ((vector_size (16)));
using Mask4 = std::int32_t __attribute__ ((vector_size (16))); // comparisons give -1 / 0 per lane

// Left and right in lanes 0 and 1.
inline Vec4 leftRight (float left, float right) noexcept { return Vec4 { left, right, 0.0f, 0.0f }; }
constexpr Vec4 splat (float x) noexcept { return Vec4 { x, x, x, x }; }

// A constant in every lane, for use in loops: GCC otherwise rebuilds a scalar
// operand into a vector on every pass.
#define CV_VEC4_CONSTANT(name, value) static constexpr ::cv::Vec4 name = { value, value, value, value }

inline Vec4 abs4 (Vec4 x) noexcept { return (Vec4) ((Mask4) x & 0x7fffffff); }

// Magnitude of mag with the sign of sign, per lane.
inline Vec4 copySign4 (Vec4 mag, Vec4 sign) noexcept
{
    return (Vec4) (((Mask4) mag & 0x7fffffff) | ((Mask4) sign & (std::int32_t) 0x80000000));
}

inline Vec4 select (Mask4 m, Vec4 a, Vec4 b) noexcept { return m ? a : b; }

// The other channel's value in each lane.
inline Vec4 swapLanes (Vec4 x) noexcept { return __builtin_shufflevector (x, x, 1, 0, 3, 2); }

// True in lanes holding a finite value (NaN and infinities give inf - inf or NaN).
inline Mask4 finiteLanes (Vec4 x) noexcept { return (x - x) == splat (0.0f); }

// Sign bits of the four lanes as bits 0..3 (one instruction on SSE).
inline unsigned laneBits (Mask4 m) noexcept
{
#if defined(__SSE__)
    return (unsigned) __builtin_ia32_movmskps ((Vec4) m);
#else
    return (m[0] < 0 ? 1u : 0u) | (m[1] < 0 ? 2u : 0u) | (m[2] < 0 ? 4u : 0u) | (m[3] < 0 ? 8u : 0u);
#endif
}

inline bool anyLane01 (Mask4 m) noexcept { return (laneBits (m) & 3u) != 0; }
inline bool anyLane (Mask4 m) noexcept { return laneBits (m) != 0; }

inline Mask4 truncToInt (Vec4 x) noexcept { return __builtin_convertvector (x, Mask4); }
inline Vec4 toFloat (Mask4 x) noexcept { return __builtin_convertvector (x, Vec4); }

// Eight float lanes: eight consecutive samples of one channel in the loop's AVX2
// build (one register there; two SSE registers where it is compiled for the
// baseline). The operations below are written once for both widths.
using Vec8 = float __attribute__ ((vector_size (32)));
using Mask8 = std::int32_t __attribute__ ((vector_size (32)));

// Every function that takes or gives a Vec8 is always inlined: the AVX2 build of
// the loop passes Vec8 in one AVX register, a copy compiled for the baseline
// would expect it in memory, so an out-of-line call between the two (an
// unoptimised build does not inline by itself) would read garbage.
#define CV_LANES_INLINE [[gnu::always_inline]] inline

template <class V>
struct Lanes;

template <>
struct Lanes<Vec4>
{
    using Mask = Mask4;
    static constexpr int count = 4;
    static constexpr Vec4 all (float x) noexcept { return Vec4 { x, x, x, x }; }
    static bool any (Mask4 m) noexcept { return laneBits (m) != 0; }
    static bool every (Mask4 m) noexcept { return laneBits (m) == 15u; }
};

template <>
struct Lanes<Vec8>
{
    using Mask = Mask8;
    static constexpr int count = 8;
    [[gnu::always_inline]] static constexpr Vec8 all (float x) noexcept { return Vec8 { x, x, x, x, x, x, x, x }; }
    [[gnu::always_inline]] static bool any (Mask8 m) noexcept
    {
        return laneBits (__builtin_shufflevector (m, m, 0, 1, 2, 3) | __builtin_shufflevector (m, m, 4, 5, 6, 7)) != 0;
    }
    [[gnu::always_inline]] static bool every (Mask8 m) noexcept
    {
        return laneBits (__builtin_shufflevector (m, m, 0, 1, 2, 3) & __builtin_shufflevector (m, m, 4, 5, 6, 7)) == 15u;
    }
};

// 0, 1, 2 ... in the lanes of a V.
template <class V>
CV_LANES_INLINE constexpr V laneIndices() noexcept
{
    if constexpr (Lanes<V>::count == 4)
        return V { 0.0f, 1.0f, 2.0f, 3.0f };
    else
        return V { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
}

// A constant in every lane of a V, for use in loops (see CV_VEC4_CONSTANT).
#define CV_LANES_CONSTANT(V, name, value) static constexpr V name = ::cv::Lanes<V>::all (value)

template <class V>
CV_LANES_INLINE V absLanes (V x) noexcept
{
    using M = typename Lanes<V>::Mask;
    return (V) ((M) x & 0x7fffffff);
}

template <class V>
CV_LANES_INLINE V copySignLanes (V mag, V sign) noexcept
{
    using M = typename Lanes<V>::Mask;
    return (V) (((M) mag & 0x7fffffff) | ((M) sign & (std::int32_t) 0x80000000));
}

template <class V>
CV_LANES_INLINE V selectLanes (typename Lanes<V>::Mask m, V a, V b) noexcept
{
    return m ? a : b;
}

// a, as GCC may no longer take it for a constant: see minLanes. The empty asm
// takes 16 bytes at a time (a 32-byte register exists only in AVX code); for a
// constant it runs once, outside the loops.
template <class V>
CV_LANES_INLINE V opaqueLanes (V a) noexcept
{
    if constexpr (sizeof (V) == 16)
        asm ("" : "+x"(a));
    else
    {
        Vec4 lo = __builtin_shufflevector (a, a, 0, 1, 2, 3);
        Vec4 hi = __builtin_shufflevector (a, a, 4, 5, 6, 7);
        asm ("" : "+x"(lo), "+x"(hi));
        a = __builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    return a;
}

// a < b ? a : b and a > b ? a : b, lane by lane (b where either is NaN): one
// min or max instruction. GCC picks it only when it cannot see that a is a
// constant (with one it compares and blends, for the same values).
template <class V>
CV_LANES_INLINE V minLanes (V a, V b) noexcept
{
    a = opaqueLanes (a);
    return a < b ? a : b;
}

template <class V>
CV_LANES_INLINE V maxLanes (V a, V b) noexcept
{
    a = opaqueLanes (a);
    return a > b ? a : b;
}

template <class V>
CV_LANES_INLINE V loadLanes (const float* p) noexcept
{
    V v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

template <class V>
CV_LANES_INLINE void storeLanes (float* p, V v) noexcept
{
    __builtin_memcpy (p, &v, sizeof v);
}

// A V from its Vec4 halves (lo, then hi; a Vec4 is lo alone), and back: in
// registers, where a store of two halves followed by one wide load would stall.
template <class V>
CV_LANES_INLINE V joinQuads (Vec4 lo, [[maybe_unused]] Vec4 hi) noexcept
{
    if constexpr (Lanes<V>::count == 4)
        return lo;
    else
        return __builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

template <class V>
CV_LANES_INLINE void splitQuads (V v, Vec4& lo, [[maybe_unused]] Vec4& hi) noexcept
{
    if constexpr (Lanes<V>::count == 4)
        lo = v;
    else
    {
        lo = __builtin_shufflevector (v, v, 0, 1, 2, 3);
        hi = __builtin_shufflevector (v, v, 4, 5, 6, 7);
    }
}
} // namespace cv
