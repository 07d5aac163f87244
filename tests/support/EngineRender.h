#pragma once

// Drives the plain engine (no JUCE) in tests as the processor's sub-block loop
// does: a stereo signal, quiet settings for measuring one machine, and the block
// loop with settings that change at given samples.

#include "engine/Engine.h"
#include "support/Stereo.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace testsupport
{
// One pass, no modulation, no saturation, neutral tone, full width without
// ping-pong (SPEED and SPREAD at their defaults, 0.3 and 0.5): only the machine
// itself colours the repeats.
inline cv::EngineParams quietParams (int machine, float delayMs)
{
    cv::EngineParams p;
    p.machine = machine;
    p.delayMs = delayMs;
    p.repeats = 0.0f;
    p.filter = 0.5f;
    p.grit = 0.0f;
    p.depth = 0.0f;
    p.p1 = 0.0f;
    p.p2 = 0.0f;
    return p;
}

// Settings from a sample on.
struct Change
{
    std::size_t at;
    cv::EngineParams params;
};

struct NoHook
{
    void operator() (std::size_t, int) const {}
};

// Feeds n samples through a prepared engine in sub-blocks of at most `block`, a
// sub-block being cut where the settings change (as a host's parameter change
// would). beginBlock runs before every sub-block, or with `everyBlock` false only
// where new settings apply. after (start, length) runs after each sub-block.
template <typename After = NoHook>
inline void processInBlocks (cv::Engine& e, const std::vector<Change>& changes, const float* inL, const float* inR,
                             float* outL, float* outR, std::size_t n, int block, bool everyBlock = true,
                             After after = {})
{
    std::size_t next = 0;
    cv::EngineParams p = changes.front().params;
    for (std::size_t s0 = 0; s0 < n;)
    {
        bool changed = s0 == 0;
        while (next < changes.size() && changes[next].at <= s0)
        {
            p = changes[next++].params;
            changed = true;
        }
        std::size_t end = std::min (n, s0 + (std::size_t) block);
        if (next < changes.size())
            end = std::min (end, changes[next].at);
        const int len = (int) (end - s0);
        if (everyBlock || changed)
            e.beginBlock (p);
        e.process (inL + s0, inR + s0, outL + s0, outR + s0, len);
        after (s0, len);
        s0 = end;
    }
}

// The wet output of `in` through a prepared engine, settings fixed.
inline Stereo renderPrepared (cv::Engine& e, const cv::EngineParams& p, const Stereo& in, int block,
                              bool everyBlock = true)
{
    Stereo out (in.size());
    processInBlocks (e, { { 0, p } }, in.l.data(), in.r.data(), out.l.data(), out.r.data(), in.size(), block,
                     everyBlock);
    return out;
}

// The wet output of `in` through a freshly prepared engine, settings changing at
// the given samples.
inline Stereo renderFresh (const std::vector<Change>& changes, const Stereo& in, double rate, int block)
{
    cv::Engine e;
    e.prepare (rate, block);
    Stereo out (in.size());
    processInBlocks (e, changes, in.l.data(), in.r.data(), out.l.data(), out.r.data(), in.size(), block);
    return out;
}
} // namespace testsupport
