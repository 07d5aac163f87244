#pragma once

// The two channels of a serial step side by side in one Vec4: left and right in
// lanes 0 and 1, repeated in lanes 2 and 3, so that one vector operation steps
// both channels. Helpers to go between that form and four consecutive samples
// of each channel (a Vec4 per channel), for the loop and the machines.

#include "engine/EngineMath.h"

namespace cv
{
// (left, right, left, right).
inline Vec4 bothPairs (float left, float right) noexcept { return Vec4 { left, right, left, right }; }

// Sample k (0..3) of four consecutive left and right values as one left/right
// pair, repeated in the upper lanes: the upper lanes work out the same values as
// the lower ones.
inline Vec4 samplePair (Vec4 l, Vec4 r, int k) noexcept
{
    switch (k)
    {
        case 0: return __builtin_shufflevector (l, r, 0, 4, 0, 4);
        case 1: return __builtin_shufflevector (l, r, 1, 5, 1, 5);
        case 2: return __builtin_shufflevector (l, r, 2, 6, 2, 6);
        default: return __builtin_shufflevector (l, r, 3, 7, 3, 7);
    }
}

// step (k) for k = 0 .. min(4, left) - 1: a serial chain stops at the run's end.
template <class Step>
inline void forEachOfFour (int left, Step&& step) noexcept
{
    if (left >= 4)
    {
        step (0);
        step (1);
        step (2);
        step (3);
    }
    else
        for (int k = 0; k < left; ++k)
            step (k);
}

// The lower pairs of four samples' results as four left and four right values.
inline void pairsToLeftRight (const Vec4 (&p)[4], Vec4& left, Vec4& right) noexcept
{
    const Vec4 a = __builtin_shufflevector (p[0], p[1], 0, 1, 4, 5); // L0 R0 L1 R1
    const Vec4 b = __builtin_shufflevector (p[2], p[3], 0, 1, 4, 5); // L2 R2 L3 R3
    left = __builtin_shufflevector (a, b, 0, 2, 4, 6);
    right = __builtin_shufflevector (a, b, 1, 3, 5, 7);
}

inline void storePairs (float* left, float* right, const Vec4 (&p)[4]) noexcept
{
    Vec4 l, r;
    pairsToLeftRight (p, l, r);
    store4 (left, l);
    store4 (right, r);
}
} // namespace cv
