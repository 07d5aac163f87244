/*
 * Maps a 0..1 TIME value to a delay, through the division table and a tempo or along an
 * exponential curve, and back again.
 */
#include "shared/DelayTime.h"
#include "shared/Divisions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace cv
{
int nearestInt (double x) noexcept
{
    // The classic magic-number rounding: ties go to even in the FPU's default mode.
    double shifted = x + 6755399441055744.0;
    std::int64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    // With 1.5 x 2^52 added, the integer sits in the low mantissa bits, negatives in two's
    // complement, so x must fit 32 bits.
    return static_cast<std::int32_t> (static_cast<std::uint32_t> (bits & 0xffffffff));
}

int divisionIndex (float time) noexcept
{
    return static_cast<int> (std::clamp (std::lroundf (time * 19.0f), 0L, 19L));
}

float freeTimeMs (float time) noexcept
{
    return 20.0f * std::pow (150.0f, time);
}

float syncedTimeMs (int index, double bpm) noexcept
{
    // Six quarters at 20 BPM make 18000 ms, which the cap brings to 8000.
    const double ms = division (index).quarters * 60000.0 / std::max (bpm, 20.0);
    return static_cast<float> (std::min (ms, 8000.0));
}

bool isAcceptedHostTempo (double bpm) noexcept
{
    return bpm > 10.0 && bpm < 400.0;
}

float timeForDivision (int index) noexcept
{
    return static_cast<float> (index) / 19.0f;
}

float timeForMs (float milliseconds) noexcept
{
    constexpr float ln150 = 5.0106354f;
    const float t = std::log (milliseconds / 20.0f) / ln150;
    // The negated test also catches the NaN that a negative input gives.
    if (! (t > 0.0f))
        return 0.0f;
    return std::min (t, 1.0f);
}
} // namespace cv
