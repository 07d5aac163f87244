/*
 * Picks entries from fixed tables by a knob value. The three lookups at the end pass their table's
 * last index to p1Index, so the result is in bounds whatever the input and the returned row stays
 * valid for the whole run.
 */
#include "shared/MachineTables.h"

#include <algorithm>
#include <cmath>

namespace cv
{
int p1Index (float p1, int last) noexcept
{
    // With last = 8, a p1 of 0.3 scales to 2.4 and picks entry 2: -7 semitones for ICE, ratio 0.5
    // for DUAL.
    const float steps = static_cast<float> (last);
    const float scaled = steps * p1;
    // NaN fails the comparison and so lands on 0 along with minus infinity.
    if (! std::isfinite (scaled))
        return scaled > 0.0f ? last : 0;
    // Clamped first so that lroundf never meets a value beyond a long.
    return static_cast<int> (std::clamp (std::lroundf (std::clamp (scaled, -2.0f * steps, 2.0f * steps)), 0L, static_cast<long> (last)));
}

namespace
{
constexpr std::int32_t iceSemisTable[9] = { -24, -12, -7, -5, 5, 7, 12, 19, 24 };

constexpr float dualRatioTable[9] = { 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f, 2.0f };

// Unlisted taps are zeroed by the initialiser. On a 400 ms delay, SALTO's times fall at 100, 300
// and 400 ms.
constexpr PatternRow patternTable[numPatterns] = {
    { 4, { 0.25f, 0.5f, 0.75f, 1.0f }, { 0.7f, 0.8f, 0.9f, 1.0f }, "SEDICESIMI" },
    { 3, { 1.0f / 3.0f, 2.0f / 3.0f, 1.0f }, { 0.8f, 0.9f, 1.0f }, "TERZINE" },
    { 3, { 0.375f, 0.75f, 1.0f }, { 1.0f, 0.85f, 0.9f }, "3-3-2" },
    { 3, { 0.25f, 0.75f, 1.0f }, { 0.9f, 0.75f, 1.0f }, "SALTO" },
    { 3, { 0.5f, 0.75f, 1.0f }, { 0.9f, 0.7f, 1.0f }, "GALOPPO" },
    { 5, { 0.1875f, 0.375f, 0.5625f, 0.75f, 1.0f }, { 0.6f, 0.7f, 0.8f, 0.9f, 1.0f }, "PUNTATI" },
    { 4, { 0.125f, 0.25f, 0.5f, 1.0f }, { 0.6f, 0.75f, 0.9f, 1.0f }, "ACCELERA" },
    { 4, { 0.5f, 0.625f, 0.875f, 1.0f }, { 1.0f, 0.6f, 0.8f, 1.0f }, "SWING" },
};
} // namespace

std::int32_t iceSemis (float p1) noexcept { return iceSemisTable[p1Index (p1, 8)]; }
float dualRatio (float p1) noexcept { return dualRatioTable[p1Index (p1, 8)]; }
const PatternRow& pattern (float p1) noexcept { return patternTable[p1Index (p1, numPatterns - 1)]; }
} // namespace cv
