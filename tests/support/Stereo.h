#pragma once

// A two-channel test signal, both channels the same length.

#include <cstddef>
#include <vector>

namespace testsupport
{
struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (std::size_t n = 0) : l (n, 0.0f), r (n, 0.0f) {}
    std::size_t size() const { return l.size(); }
};
} // namespace testsupport
