#pragma once

// The stereo delay engine shared by the twelve machines. Plain C++, no framework.
// prepare() allocates (audio thread, inside prepareToPlay); everything else runs on
// the audio thread without allocating, locking or waiting.

#include "engine/BlockValues.h"
#include "engine/EngineMath.h"

#include <cstdint>
#include <vector>

namespace cv
{
// Machine index: the value of the `mode` parameter.
enum MachineIndex : int
{
    kDigital = 0,
    kDual,
    kPattern,
    kReverse,
    kIce,
    kDuck,
    kSwell,
    kTrem,
    kFilter,
    kLoFi,
    kDTape,
    kDBucket,
    kNumMachines
};

// Machine types: each one's hooks live in source/engine/machines/<Name>.h.
struct Digital;
struct Dual;
struct Pattern;
struct Reverse;
struct Ice;
struct Duck;
struct Swell;
struct Trem;
struct Filter;
struct LoFi;
struct DTape;
struct DBucket;

// What a machine read gives for one channel: its share of the wet output and the
// value that enters its feedback.
struct Tap
{
    float out;
    float y;
};

struct Engine
{
    // One SMEAR all-pass stage.
    struct AllPass
    {
        std::vector<float> buf;
        std::int32_t pos = 0;
    };

    // State of one channel. Lengths and indices in samples.
    struct Chan
    {
        std::vector<float> line;      // line A
        std::int32_t lineSize = 0;
        std::int32_t linePos = 0;     // slot written by the current sample
        std::vector<float> line2;     // line B (DUAL)
        std::int32_t line2Size = 0;
        std::int32_t line2Pos = 0;
        AllPass ap[4];                // SMEAR stages: 113, 337, 591, 887 samples at 48 kHz
        std::vector<float> grain;     // ICE grain buffer
        std::int32_t grainSize = 0;
        std::int32_t grainPos = 0;
        float grainLen = 0.0f;        // ICE window, samples
        float grainPhase = 0.0f;      // 0..1
        float toneLp = 0.0f, toneHp = 0.0f;   // feedback tone filter, line A
        float tone2Lp = 0.0f, tone2Hp = 0.0f; // feedback tone filter, line B
        float tapeLp = 0.0f;          // DTAPE age low-pass
        float lofiLp = 0.0f, lofiHp = 0.0f;   // LO-FI band
        Svf filt;                     // FILTER machine
        Svf bbd1, bbd2;               // DBUCKET
        Env lim;                      // write limiter, line A
        Env lim2;                     // write limiter, line B
        float held = 0.0f;            // LO-FI held sample
        float holdPhase = 0.0f;       // 0..1
        float tap2 = 0.0f;            // DUAL: latest tap of line B
        std::int32_t revPos[2] = { 0, 0 };   // REVERSE heads A and B
        std::int32_t revLen[2] = { 0, 0 };   // 0: not started
        std::int32_t revStart[2] = { 0, 0 };
    };

    Chan ch[2];                       // left, right
    std::vector<float> gainBuf;       // per-sample dry and input gain of the sub-block (SWELL), else 1
    std::uint32_t rng = 22222;        // the one noise generator
    float sr = 48000.0f;              // sample rate, Hz
    float delaySm = -1.0f;            // glided delay, samples; negative: not yet set
    float inGainSm = 0.0f;            // input gate, 0..1
    float inEnv = 0.0f;
    float duckEnv = 0.0f;
    float duckGain = 1.0f;
    float swellGain = 1.0f;
    bool swellArmed = false;
    std::int32_t swellQuiet = 0;
    float lfoPhase = 0.0f;            // turns
    float flutterPhase = 0.0f;        // turns
    float wander = 0.0f;
    float wanderTarget = 0.0f;        // -1..1
    float tremPhase = 0.0f;           // turns
    std::int32_t wanderCount = 0;     // samples since the last random target
    std::int32_t lastMode = -1;

    // Block-rate values of the current block and coefficients of the current
    // sub-block; read-only for the machines' hooks.
    BlockValues bv;
    SubBlock sb;

    // The delay glide and the input gate run in double precision: in float their
    // last steps round away and they stall short of the target (by a few samples
    // on a long delay). delaySm and inGainSm are their float views.
    double delayGlide = 0.0;
    double gateGlide = 0.0;

    // Allocates and clears everything for a rate (Hz) and a largest sub-block (samples).
    void prepare (double sampleRate, int maxBlockSize);
    // Back to silence; rng and sr are kept.
    void reset() noexcept;
    // Once per host block: the parameters' raw values to the block-rate values.
    void beginBlock (const EngineParams& params) noexcept;
    // One sub-block: n samples of sanitised input to n samples of repeats. The wet
    // pointers may not alias the input. gainBuf[0..n) holds the dry gain afterwards.
    void process (const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept;
    // The first half of process() on a prepared engine: the machine change and the
    // coefficients of the next sub-block (e.sb). Then runSub<M> for the machine in
    // pieces of at most maxSubBlock() samples.
    void beginSub() noexcept;

    bool isPrepared() const noexcept { return ch[0].lineSize > 0; }
    int maxSubBlock() const noexcept { return (int) gainBuf.size(); }

    // The per-sample loop for one machine type (source/engine/EngineLoop.h);
    // instantiated once per machine, in that machine's .cpp.
    template <class M>
    void runSub (const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept;
};

// Line lengths of a prepared engine, samples.
int lineLengthFor (float sampleRate) noexcept;
int grainLengthFor (float sampleRate) noexcept;
int diffuserLengthFor (float sampleRate, int stage) noexcept;

// Input copy rule: non-finite becomes 0, beyond +-64 becomes +-64.
inline float sanitiseInput (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;
    return x > 64.0f ? 64.0f : (x < -64.0f ? -64.0f : x);
}

// The rule over n samples, four at a time; from and to may be the same.
void sanitiseInputs (const float* from, float* to, int n) noexcept;
} // namespace cv
