/*
 * Builds the input as a chain of random events, each with its own length, level and decay. Events
 * run on across calls and may change mid-block. After a rate change the running event keeps its
 * old length, decay and tone step.
 */
#include "TestSignal.h"

#include <cmath>
#include <limits>

namespace soak
{
void TestSignal::startEvent() noexcept
{
    kind = rng.below (4);
    // 20 ms to 1.5 s
    left = 1 + (int) (rate * (0.02 + 1.48 * rng.uniform()));
    // Even spread in decibels: a draw of 0 gives 0.99, 0.5 gives 0.099.
    level = (float) std::pow (10.0, -40.0 * rng.uniform() / 20.0) * 0.99f;
    env = 1.0f;
    decay = (float) std::exp (-1.0 / (rate * (0.05 + rng.uniform())));
    step = (40.0 + 8000.0 * rng.uniform() * rng.uniform()) / rate;
}

void TestSignal::fill (float* l, float* r, int numSamples) noexcept
{
    for (int k = 0; k < numSamples; ++k)
    {
        if (left-- <= 0)
            startEvent();
        float a = 0.0f, b = 0.0f;
        switch (kind)
        {
            case 1: a = rng.bipolar(); b = rng.bipolar(); break;
            case 2:
                a = (float) std::sin (2.0 * 3.141592653589793 * phase);
                b = (float) std::sin (2.0 * 3.141592653589793 * phase * 1.003);
                phase += step;
                // 1000 cycles left are 1003 right, both whole, so neither sine jumps at the wrap.
                if (phase > 1000.0)
                    phase -= 1000.0;
                break;
            case 3: a = b = rng.chance (200.0 / rate) ? 1.0f : 0.0f; break;
            default: break;
        }
        env *= decay;
        l[k] = a * level * env;
        r[k] = b * level * env;
    }

    // About one bad sample per 40 000.
    if (numSamples > 0 && rng.chance ((double) numSamples / 40000.0))
    {
        const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e30f, -3.0e38f, 70.0f };
        float* side = rng.chance (0.5) ? l : r;
        // Overwrites a finished sample, so level and envelope cannot shrink the bad value; at most
        // one per call.
        side[rng.below (numSamples)] = odd[rng.below (6)];
        ++bad;
    }
}
} // namespace soak
