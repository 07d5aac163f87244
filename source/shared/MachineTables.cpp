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
} // namespace cv
