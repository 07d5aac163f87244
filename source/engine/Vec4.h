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
} // namespace cv
