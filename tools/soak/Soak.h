#pragma once

#include <cstdint>

namespace soak
{
struct SoakOptions
{
    double seconds = 600.0;     // of audio, summed over the three sample rates
    std::uint64_t seed = 1;
};

// Renders through CalvetraProcessor in-process on an audio thread of its own,
// while a host thread saves and restores states (intact and damaged) and this,
// the message thread, loads and saves sounds and changes the response. Prints the figures; 0 when every output sample was
// finite and within +-1 and nothing allocated inside processBlock.
int runSoak (const SoakOptions& options);
} // namespace soak
