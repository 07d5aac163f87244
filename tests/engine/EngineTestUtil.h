#pragma once

// Helpers for driving the plain engine in tests: render a signal through it in
// sub-blocks and look at where the repeats land.

#include "support/EngineRender.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace enginetest
{
using testsupport::Stereo;

// Parameters with every modulation and colouring switched off: a plain delay.
inline cv::EngineParams plainDelay (int machine, float delayMs) { return testsupport::quietParams (machine, delayMs); }

// Renders input through a prepared engine in sub-blocks of `block`; the wet output.
inline Stereo render (cv::Engine& e, const cv::EngineParams& p, const Stereo& in, int block)
{
    return testsupport::renderPrepared (e, p, in, block);
}

inline Stereo impulse (std::size_t length, std::size_t at = 0, float left = 1.0f, float right = 1.0f)
{
    Stereo s (length);
    s.l.at (at) = left;
    s.r.at (at) = right;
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
