#pragma once

#include "ir/Convolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

// Signals and a direct-form reference for the convolver's tests.
namespace convtest
{
// Deterministic uniform noise in [-1, 1) (xorshift32), the same on every platform.
struct Noise
{
    std::uint32_t state;
    explicit Noise (std::uint32_t seed) : state (seed == 0 ? 1u : seed) {}
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float> (state & 0xffffffu) / 8388608.0f - 1.0f;
    }
    int below (int n) { return static_cast<int> ((next() + 1.0f) * 0.5f * static_cast<float> (n)) % n; }
};

inline std::vector<float> noise (int length, std::uint32_t seed)
{
    Noise n (seed);
    std::vector<float> v (static_cast<size_t> (length));
    for (auto& x : v)
        x = n.next();
    return v;
}

// Plain time-domain convolution in double precision, over the nonzero
// input samples only (the tests' inputs are sparse).
inline std::vector<double> directForm (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            for (size_t k = 0; k < h.size() && i + k < y.size(); ++k)
                y[i + k] += static_cast<double> (x[i]) * static_cast<double> (h[k]);
    return y;
}

// Host block sizes: a fixed size, or (0) sizes that vary from call to call.
inline std::vector<int> blockSizes (int pattern, int total, std::uint32_t seed)
{
    std::vector<int> sizes;
    Noise n (seed);
    for (int done = 0; done < total;)
    {
        const int size = std::min (total - done, pattern > 0 ? pattern : 1 + n.below (1500));
        sizes.push_back (size);
        done += size;
    }
    return sizes;
}

// Runs process over left/right in place, block by block.
template <class Process>
void inBlocks (std::vector<float>& left, std::vector<float>& right, const std::vector<int>& sizes, Process&& process)
{
    int at = 0;
    for (int n : sizes)
    {
        process (left.data() + at, right.data() + at, n);
        at += n;
    }
}
} // namespace convtest
