#include "shared/MachineTables.h"

#include <algorithm>
#include <cmath>

namespace cv
{
namespace
{
constexpr std::int32_t iceSemisTable[9] = { -24, -12, -7, -5, 5, 7, 12, 19, 24 };

// Nearest(8 p1) clamped to 0..8; NaN picks the first entry, infinities the ends.
int iceIndex (float p1) noexcept
{
    const float scaled = 8.0f * p1;
    if (! std::isfinite (scaled))
        return scaled > 0.0f ? 8 : 0;
    return static_cast<int> (std::clamp (std::lroundf (std::clamp (scaled, -16.0f, 16.0f)), 0L, 8L));
}
} // namespace

std::int32_t iceSemis (float p1) noexcept { return iceSemisTable[iceIndex (p1)]; }

namespace
{
constexpr float dualRatioTable[9] = { 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f, 2.0f };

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

// Nearest(7 p1) clamped to 0..7, with the same guards as the ICE index.
int patternIndex (float p1) noexcept
{
    const float scaled = 7.0f * p1;
    if (! std::isfinite (scaled))
        return scaled > 0.0f ? numPatterns - 1 : 0;
    return static_cast<int> (std::clamp (std::lroundf (std::clamp (scaled, -14.0f, 14.0f)), 0L, static_cast<long> (numPatterns - 1)));
}
} // namespace

// Same nine-step index as ICE.
float dualRatio (float p1) noexcept { return dualRatioTable[iceIndex (p1)]; }

const PatternRow& pattern (float p1) noexcept { return patternTable[patternIndex (p1)]; }
} // namespace cv
