#pragma once

// Shared timing for the benchmark: a fixed noise signal cut into blocks, and the
// best of several timed passes over it.

#include <chrono>
#include <cstdint>
#include <vector>

namespace bench
{
// Stereo white noise at a quarter of full scale (a realistic level: the output
// knee and soft clips are not hit all the time), fixed seed.
struct NoiseBlocks
{
    int blockSize;
    int frames;
    std::vector<float> left, right;

    NoiseBlocks (int block, int totalFrames)
        : blockSize (block), frames (totalFrames / block * block),
          left ((size_t) frames), right ((size_t) frames)
    {
        std::uint32_t s = 12345u;
        auto next = [&s] {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return ((float) (s & 0xffffffu) / 8388608.0f - 1.0f) * 0.25f;
        };
        for (int i = 0; i < frames; ++i)
        {
            left[(size_t) i] = next();
            right[(size_t) i] = next();
        }
    }
};

// Keeps a result alive so the optimiser cannot drop the work behind it.
inline void doNotOptimise (float x)
{
    asm volatile ("" : : "x"(x) : "memory");
}

// fn (left, right, n) is called block by block over the noise; one untimed warm-up
// pass, then the fastest of five timed passes, in nanoseconds per frame.
template <class Fn>
double bestNsPerFrame (const NoiseBlocks& noise, Fn&& fn)
{
    double best = 1e30;
    for (int pass = 0; pass < 6; ++pass)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < noise.frames; f += noise.blockSize)
            fn (noise.left.data() + f, noise.right.data() + f, noise.blockSize);
        const auto end = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano> (end - start).count() / noise.frames;
        if (pass > 0 && ns < best)
            best = ns;
    }
    return best;
}
} // namespace bench
