#pragma once

// Drives a CalvetraProcessor in-process as a host would for the machine-wide
// tests: parameters set by ID as host-visible gestures, stereo audio rendered in
// host blocks of a chosen size, settings that change at given samples.

#include "shared/MachineNames.h"
#include "support/ProcessorRig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace alltest
{
constexpr double kRate = 48000.0;

using testsupport::Setting;

using Settings = std::vector<Setting>;

using testsupport::Stereo;

// An unknown ID is left out.
inline void set (CalvetraProcessor& p, const Setting& s) { testsupport::setPlain (p, s.id, s.value); }

inline void set (CalvetraProcessor& p, const Settings& settings)
{
    for (const Setting& s : settings)
        set (p, s);
}

// Settings applied before the host block that starts at sample `at`.
struct Change
{
    size_t at;
    Settings settings;
};

// `time` for a free delay of ms milliseconds (20 x 150^time).
inline float freeTime (double ms) { return (float) (std::log (ms / 20.0) / std::log (150.0)); }

struct Render
{
    double rate = kRate;
    int prepared = 512;           // samplesPerBlock given to prepareToPlay
    std::vector<int> hostBlocks { 512 }; // block sizes the host sends, in turn
    // Called around each processBlock: lets a test count allocations.
    std::function<void (const std::function<void()>&)> around;
};

// Renders `in` through a fresh processor: `base` first, then prepareToPlay, then
// the changes at their samples (a block is cut where a change falls).
inline Stereo render (const Settings& base, const std::vector<Change>& changes, const Stereo& in, const Render& how = {})
{
    CalvetraProcessor p;
    set (p, base);
    p.prepareToPlay (how.rate, how.prepared);

    Stereo out (in.size());
    const int largest = std::max (1, *std::max_element (how.hostBlocks.begin(), how.hostBlocks.end()));
    size_t next = 0, turn = 0;
    testsupport::runHostBlocks (
        p, in.l.data(), in.r.data(), out.l.data(), out.r.data(), in.size(), largest,
        [&] (size_t s0) {
            while (next < changes.size() && changes[next].at <= s0)
                set (p, changes[next++].settings);
            size_t end = std::min (in.size(), s0 + (size_t) how.hostBlocks[turn++ % how.hostBlocks.size()]);
            if (next < changes.size())
                end = std::min (end, changes[next].at);
            return end;
        },
        [&] (const auto& process) {
            if (how.around)
                how.around (process);
            else
                process();
        });
    return out;
}

inline size_t samples (double seconds, double rate = kRate) { return (size_t) std::lround (seconds * rate); }

// White noise of `amp` (fixed seed) over [from, to), independent per channel.
inline void addNoise (Stereo& s, float amp, size_t from, size_t to, std::uint32_t seed = 4242u)
{
    for (size_t k = from; k < std::min (to, s.size()); ++k)
    {
        for (float* x : { &s.l[k], &s.r[k] })
        {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            *x += amp * ((float) (seed & 0xffffffu) / 8388608.0f - 1.0f);
        }
    }
}

inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t k = from; k < std::min (to, x.size()); ++k)
        e += (double) x[k] * (double) x[k];
    return e;
}

inline float peakAbs (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t k = from; k < std::min (to, x.size()); ++k)
        m = std::max (m, std::fabs (x[k]));
    return m;
}
} // namespace alltest
