#pragma once

// A left/right pair of floats in one SIMD register (lane 0 left, lane 1 right;
// lanes 2 and 3 ride along unused). The loop works on both channels at once with
// it. GCC / Clang vector extensions, so it compiles to SSE, NEON or plain code.

#include <cstdint>

namespace cv
{
using Pair = float __attribute__ ((vector_size (16)));
using PairMask = std::int32_t __attribute__ ((vector_size (16))); // comparisons give -1 / 0 per lane

inline Pair makePair (float left, float right) noexcept { return Pair { left, right, 0.0f, 0.0f }; }
constexpr Pair splat (float x) noexcept { return Pair { x, x, x, x }; }

// A constant in every lane, for use in loops: GCC otherwise rebuilds a scalar
// operand into a vector on every pass.
#define CV_PAIR_CONSTANT(name, value) static constexpr ::cv::Pair name = { value, value, value, value }

inline Pair absPair (Pair x) noexcept { return (Pair) ((PairMask) x & 0x7fffffff); }

// Magnitude of mag with the sign of sign, per lane.
inline Pair copySignPair (Pair mag, Pair sign) noexcept
{
    return (Pair) (((PairMask) mag & 0x7fffffff) | ((PairMask) sign & (std::int32_t) 0x80000000));
}

inline Pair select (PairMask m, Pair a, Pair b) noexcept { return m ? a : b; }

// The other channel's value in each lane.
inline Pair swapLanes (Pair x) noexcept { return __builtin_shufflevector (x, x, 1, 0, 3, 2); }

// True in lanes holding a finite value (NaN and infinities give inf - inf or NaN).
inline PairMask finiteLanes (Pair x) noexcept { return (x - x) == splat (0.0f); }

// Sign bits of the four lanes as bits 0..3 (one instruction on SSE).
inline unsigned laneBits (PairMask m) noexcept
{
#if defined(__SSE__)
    return (unsigned) __builtin_ia32_movmskps ((Pair) m);
#else
    return (m[0] < 0 ? 1u : 0u) | (m[1] < 0 ? 2u : 0u) | (m[2] < 0 ? 4u : 0u) | (m[3] < 0 ? 8u : 0u);
#endif
}

inline bool anyLane01 (PairMask m) noexcept { return (laneBits (m) & 3u) != 0; }
inline bool anyLane (PairMask m) noexcept { return laneBits (m) != 0; }

inline PairMask truncToInt (Pair x) noexcept { return __builtin_convertvector (x, PairMask); }
inline Pair toFloat (PairMask x) noexcept { return __builtin_convertvector (x, Pair); }
} // namespace cv
