/*
 * Turns wheel deltas into single steps between evenly spaced values. A caller gets a count from
 * positions, a sign from direction and the new value from steppedValue. The memory direction needs
 * between events is held in the caller's variables, so each control needs its own set.
 */
#include "editor/WheelStepping.h"

#include <algorithm>
#include <cmath>

namespace cv::wheel
{
int positions (int requested, double minimum, double maximum, double interval) noexcept
{
    if (requested > 1)
        return requested;
    if (interval > 0.0)
    {
        const auto n = std::lround ((maximum - minimum) / interval);
        if (n < 24)
            return static_cast<int> (n) + 1;
    }
    return 0;
}

int direction (float deltaX, float deltaY, bool reversed, bool smooth, juce::uint32 nowMs,
               float& accumulator, juce::uint32& lastStepMs, juce::uint32& lastSmoothMs) noexcept
{
    float d = std::abs (deltaX) > std::abs (deltaY) ? -deltaX : deltaY;
    if (reversed)
        d = -d;
    if (d == 0.0f || ! std::isfinite (d))
        return 0;

    // Differences unsigned: the counter may wrap.
    if (smooth)
    {
        if (nowMs - lastSmoothMs > smoothResetMs)
            accumulator = 0.0f;
        lastSmoothMs = nowMs;
        accumulator += d;
        if (std::abs (accumulator) < smoothStepDelta)
            return 0;
        const int dir = accumulator > 0.0f ? 1 : -1;
        // The excess is dropped, not carried over: three deltas of 0.1 make one step and leave 0.
        accumulator = 0.0f;
        lastStepMs = nowMs;
        return dir;
    }

    if (nowMs - lastStepMs < notchRepeatMs)
        return 0;
    lastStepMs = nowMs;
    return d > 0.0f ? 1 : -1;
}

double steppedValue (double value, double minimum, double maximum, int positionCount, int dir) noexcept
{
    const double span = maximum - minimum;
    if (positionCount < 2 || ! (span > 0.0))
        return value;
    const int last = positionCount - 1;
    // Snaps to the nearest position before moving: with 5 positions over 0..1, 0.3 is index 1, and
    // a step up gives index 2, 0.5.
    const auto index = std::clamp (static_cast<int> (std::lround ((value - minimum) / span * last)) + dir, 0, last);
    return minimum + index * span / last;
}
} // namespace cv::wheel
