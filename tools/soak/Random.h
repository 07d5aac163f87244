#pragma once

#include <cstdint>

namespace soak
{
// xorshift64*: small, fast and the same on every machine for a given seed.
class Random
{
public:
    explicit Random (std::uint64_t seed) : s (seed * 0x9E3779B97F4A7C15ull + 1) {}

    std::uint64_t next() noexcept
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    // 0 <= x < 1
    double uniform() noexcept { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    // -1 <= x < 1
    float bipolar() noexcept { return (float) (2.0 * uniform() - 1.0); }
    // 0 <= k < n
    int below (int n) noexcept { return n <= 1 ? 0 : (int) (next() % (std::uint64_t) n); }
    bool chance (double p) noexcept { return uniform() < p; }

private:
    std::uint64_t s;
};
} // namespace soak
