#include "engine/WetOutput.h"

#include <algorithm>

namespace cv
{
void prepareWetLimiter (Env& lim, float sampleRate) noexcept
{
    lim.att = onePoleForTime (sampleRate, 0.001f);
    lim.rel = onePoleForTime (sampleRate, 0.35f);
    lim.level = 0.0f;
}

bool guardAndLimitWet (Env& lim, float* left, float* right, int n) noexcept
{
    bool faulty = false;
    for (int k = 0; k < n; ++k)
    {
        const float l = left[k];
        const float r = right[k];
        if (! std::isfinite (l) || ! std::isfinite (r))
        {
            left[k] = right[k] = 0.0f;
            lim.level = 0.0f;
            faulty = true;
            continue;
        }
        followPeak (lim, std::max (std::fabs (l), std::fabs (r)));
        if (lim.level > 0.708f)
        {
            const float g = 0.708f / lim.level;
            left[k] = l * g;
            right[k] = r * g;
        }
    }
    return faulty;
}

MixTargets mixTargets (float mix, bool send) noexcept
{
    if (! std::isfinite (mix))
        mix = 0.35f;
    mix = std::clamp (mix, 0.0f, 1.0f);
    if (send)
        return { 0.0f, 1.0f };
    return { mix < 0.5f ? 1.0f : 2.0f * (1.0f - mix), std::min (1.0f, 2.0f * mix) };
}
} // namespace cv
