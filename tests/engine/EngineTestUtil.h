#pragma once

// Helpers for driving the plain engine in tests: render a signal through it in
// sub-blocks and look at where the repeats land.

#include "engine/Engine.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace enginetest
{
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (std::size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

// Parameters with every modulation and colouring switched off: a plain delay.
inline cv::EngineParams plainDelay (int machine, float delayMs)
{
    cv::EngineParams p;
    p.machine = machine;
    p.delayMs = delayMs;
    p.depth = 0.0f;
    p.grit = 0.0f;
    p.p1 = 0.0f;
    p.p2 = 0.0f;
    p.filter = 0.5f;
    p.repeats = 0.0f;
    return p;
}

// Renders input through a prepared engine in sub-blocks of `block`; the wet output.
inline Stereo render (cv::Engine& e, const cv::EngineParams& p, const Stereo& in, int block)
{
    Stereo out (in.size());
    for (std::size_t s0 = 0; s0 < in.size(); s0 += (std::size_t) block)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) block, in.size() - s0);
        e.beginBlock (p);
        e.process (in.left.data() + s0, in.right.data() + s0, out.left.data() + s0, out.right.data() + s0, n);
    }
    return out;
}

inline Stereo impulse (std::size_t length, std::size_t at = 0, float left = 1.0f, float right = 1.0f)
{
    Stereo s (length);
    s.left.at (at) = left;
    s.right.at (at) = right;
    return s;
}

// Index of the largest magnitude in [from, to).
inline std::size_t peakIndex (const std::vector<float>& x, std::size_t from = 0, std::size_t to = 0)
{
    if (to == 0 || to > x.size())
        to = x.size();
    std::size_t best = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs (x[i]) > std::fabs (x[best]))
            best = i;
    return best;
}

inline float peakAbs (const std::vector<float>& x, std::size_t from = 0, std::size_t to = 0)
{
    if (to == 0 || to > x.size())
        to = x.size();
    float m = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        m = std::max (m, std::fabs (x[i]));
    return m;
}
} // namespace enginetest
