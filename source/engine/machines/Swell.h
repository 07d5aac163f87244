#pragma once

// SWELL: each new onset fades the sound in: RISE (P1) is the fade time, SENS (P2)
// the onset threshold. The gain multiplies what enters the lines and, through
// gainBuf, the dry signal; repeats already in the lines are left as they are.
// While no swell runs the gain keeps its last value (1 after a reset).

#include "engine/Machine.h"

namespace cv
{
struct Swell : MachineBase
{
    static constexpr const char* kName = "SWELL"; // its row in shared/MachineNames.h
    template <int>
    static constexpr bool kEnvelopeBeforeRead = true; // the swell reads e.inEnv

    float gain = 1.0f;       // on the input and the dry signal, 0..1
    bool armed = false;      // a swell runs
    std::int32_t quiet = 0;  // samples of quiet input so far

    void reset() noexcept
    {
        gain = 1.0f;
        armed = false;
        quiet = 0;
    }

    struct Values
    {
        float onset;         // linear level: -15 dB at SENS 0 down to -55 dB at SENS 1
        float quiet;         // 0.35 x onset: below it the input counts as quiet
        float step;          // gain rise per sample, 1 / (sr x RISE time)
        std::int32_t quietLimit; // samples of quiet (80 ms) that end a swell
    };

    static Values values (const EngineCore& e) noexcept
    {
        Values v;
        v.onset = std::pow (10.0f, (40.0f * (1.0f - e.bv.p2) - 55.0f) / 20.0f);
        v.quiet = 0.35f * v.onset;
        const float rise = 0.03f + 2.0f * e.bv.p1 * e.bv.p1; // 30 ms .. 2.03 s
        v.step = 1.0f / (e.sr * rise);
        v.quietLimit = (std::int32_t) (e.sr * 0.08f);
        return v;
    }

    float envelope (EngineCore& e, const Values& v, int i, float) noexcept
    {
        if (! armed && e.inEnv > v.onset)
        {
            armed = true;
            quiet = 0;
            gain = 0.0f;
        }
        if (armed)
        {
            gain = std::min (1.0f, gain + v.step);
            if (e.inEnv < v.quiet)
            {
                if (quiet++ >= v.quietLimit)
                    armed = false;
            }
            else
            {
                quiet = 0;
            }
        }
        e.gainBuf[(size_t) i] = gain;
        return gain;
    }
};
} // namespace cv
