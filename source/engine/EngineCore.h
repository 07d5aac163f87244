#pragma once

// What every machine shares: the two channels' main lines with their feedback
// tone and write limiter, the glides, the input envelope, the modulation phase,
// the one noise generator and the values of the current block and sub-block.
// Each machine keeps its own state in its own type (source/engine/machines/);
// the loop (EngineLoop.h) hands both to the machine's hooks. Plain C++, audio
// thread, no allocation outside prepare.

#include "engine/BlockValues.h"
#include "engine/EngineMath.h"

#include <cstdint>
#include <vector>

namespace cv
{
// A slow random movement, -1..1: a new random target every period, glided to.
// DIGITAL's MOD WAVE and DTAPE's wow share the one generator, so a change between
// them keeps the movement where it was.
struct Wander
{
    float value = 0.0f;
    float target = 0.0f;
    std::int32_t count = 0; // samples since the last random target

    // One sample on: period in samples, coef the glide per sample.
    float step (std::uint32_t& rng, std::int32_t period, float coef) noexcept
    {
        // ">=" rather than "==": a faster SPEED may shorten the period mid-count.
        if (++count >= period)
        {
            count = 0;
            target = noise (rng);
        }
        value += (target - value) * coef;
        return value;
    }
};

struct EngineCore
{
    // State of one channel. Lengths and indices in samples.
    struct Chan
    {
        std::vector<float> line;      // the main line
        std::int32_t lineSize = 0;
        std::int32_t linePos = 0;     // slot written by the current sample
        float toneLp = 0.0f, toneHp = 0.0f; // feedback tone filter
        Env lim;                      // write limiter
    };

    Chan ch[2];                       // left, right
    std::vector<float> gainBuf;       // per-sample dry and input gain of the sub-block (SWELL), else 1
    std::uint32_t rng = 22222;        // the one noise generator
    float sr = 48000.0f;              // sample rate, Hz
    float delaySm = -1.0f;            // glided delay, samples; negative: not yet set
    float inGainSm = 0.0f;            // input gate, 0..1
    float inEnv = 0.0f;               // input envelope, linear level
    float lfoPhase = 0.0f;            // turns
    Wander wander;

    // Block-rate values of the current block and coefficients of the current
    // sub-block; read-only for the machines' hooks.
    BlockValues bv;
    SubBlock sb;

    // The delay glide and the input gate run in double precision: in float their
    // last steps round away and they stall short of the target (by a few samples
    // on a long delay). delaySm and inGainSm are their float views.
    double delayGlide = 0.0;
    double gateGlide = 0.0;

    // The loop runs its AVX2 build (prepare sets it when the CPU has AVX2; the
    // baseline build gives the same output and runs on any x86-64 CPU).
    bool avx2 = false;

    // Set for one process() call when the loop itself guards and limits the wet
    // output it writes (see Engine::process); wetFault: a pair was non-finite.
    Env* wetLimit = nullptr;
    bool wetFault = false;

    // Set while a machine that is being left runs beside the one chosen (see
    // Engine::process): its loop then reads the main lines and writes none; the
    // values it meant for them go here instead, from the call's first sample.
    float* lineValues[2] = { nullptr, nullptr };

    bool isPrepared() const noexcept { return ch[0].lineSize > 0; }
    int maxSubBlock() const noexcept { return (int) gainBuf.size(); }
};

// True when the loop's AVX2 build may run on this CPU and the process has not
// held the engine to its baseline build. prepare() asks it.
bool cpuHasAvx2() noexcept;
// Holds every engine prepared from now on in this process to the baseline build
// (true) or lets it take AVX2 where the CPU has it (false, the default): the
// benchmark times both builds on one CPU. Any thread.
void holdToBaselineBuild (bool hold) noexcept;

// Line lengths of a prepared engine, samples.
int lineLengthFor (float sampleRate) noexcept;

// A line of this many samples of silence, its memory made ready at once (not
// page by page when first written, which would be on the audio thread).
void assignSilence (std::vector<float>& line, std::int32_t length);

// The plain four-point read of both main lines at the channel delays d (samples).
inline Vec4 readMainLines (const EngineCore& e, Vec4 d) noexcept
{
    return readLinePair (e.ch[0].line.data(), e.ch[1].line.data(), e.ch[0].lineSize, e.ch[0].linePos, d);
}

// The modulation a machine gets unless it has its own, in units of depthS: the
// sine, the right channel a quarter turn x SPREAD width ahead.
inline Vec4 sineModulation (const EngineCore& e) noexcept
{
    return 1.0f + sinTurns (leftRight (e.lfoPhase, e.lfoPhase + 0.25f * e.bv.w));
}
} // namespace cv
