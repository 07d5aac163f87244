#include "editor/TapTempo.h"

#include "shared/DelayTime.h"
#include "shared/Divisions.h"

#include <cmath>

namespace cv::taptempo
{
int nearestDivision (float delayMs, double bpm) noexcept
{
    int best = 0;
    float bestError = 1.0e9f;
    for (int i = 0; i < cv::numDivisions; ++i)
    {
        // The time the engine would play for this division, caps included.
        const float ms = cv::syncedTimeMs (i, bpm);
        const float error = std::abs (std::log (ms / delayMs));
        if (error < bestError)  // strictly smaller: the lower index wins a tie
        {
            bestError = error;
            best = i;
        }
    }
    return best;
}

std::optional<double> addTap (juce::Array<double>& tapTimesMs, double nowMs)
{
    if (! tapTimesMs.isEmpty() && nowMs - tapTimesMs.getLast() > seriesTimeoutMs)
        tapTimesMs.clearQuick();
    tapTimesMs.add (nowMs);
    while (tapTimesMs.size() > maxTaps)
        tapTimesMs.remove (0);
    if (tapTimesMs.size() < 2)
        return std::nullopt;
    return (tapTimesMs.getLast() - tapTimesMs.getFirst()) / (tapTimesMs.size() - 1);
}
} // namespace cv::taptempo
