#pragma once

// Order statistics of block timings, in nanoseconds per frame.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace soak
{
struct Spread
{
    double median = 0.0;
    double p99 = 0.0;
    double worst = 0.0;
};

// Sorts the samples in place.
inline Spread spreadOf (std::vector<double>& values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort (values.begin(), values.end());
    auto at = [&values] (double q) { return values[(std::size_t) (q * (double) (values.size() - 1))]; };
    s.median = at (0.5);
    s.p99 = at (0.99);
    s.worst = values.back();
    return s;
}
} // namespace soak
