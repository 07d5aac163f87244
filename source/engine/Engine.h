#pragma once

// The stereo delay engine: the shared core and the machines, each in its own
// type (source/engine/machines/<Name>.h). Plain C++, no framework.
// prepare() allocates (inside prepareToPlay); everything else runs on the audio
// thread without allocating, locking or waiting.

#include "engine/EngineCore.h"
#include "engine/machines/DBucket.h"
#include "engine/machines/DTape.h"
#include "engine/machines/Digital.h"
#include "engine/machines/Dual.h"
#include "engine/machines/Duck.h"
#include "engine/machines/Filter.h"
#include "engine/machines/Ice.h"
#include "engine/machines/LoFi.h"
#include "engine/machines/Pattern.h"
#include "engine/machines/Reverse.h"
#include "engine/machines/Swell.h"
#include "engine/machines/Trem.h"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cv
{
// The machine types in machine-index order: the rows of shared/MachineNames.h,
// which Engine.cpp checks name by name (each type's kName) when it compiles.
using Machines = std::tuple<Digital, Dual, Pattern, Reverse, Ice, Duck, Swell, Trem, Filter, LoFi, DTape, DBucket>;

inline constexpr int kNumMachines = static_cast<int> (std::tuple_size_v<Machines>);

namespace detail
{
    template <class M, std::size_t... I>
    constexpr int indexIn (std::index_sequence<I...>) noexcept
    {
        int found = kNumMachines;
        ((std::is_same_v<M, std::tuple_element_t<I, Machines>> ? (found = static_cast<int> (I)) : 0), ...);
        return found;
    }
} // namespace detail

// A machine's index, the value of `mode` that selects it: its place in Machines.
template <class M>
inline constexpr int indexOf = detail::indexIn<M> (std::make_index_sequence<kNumMachines>());

struct Engine : EngineCore
{
    Machines machines;

    template <class M>
    M& machine() noexcept
    {
        return std::get<M> (machines);
    }

    // Allocates and clears everything for a rate (Hz) and a largest sub-block (samples).
    // Where DUAL's line B comes on demand (its supply has a waker), it is not
    // made here: call provideLinesFor with the machine chosen.
    void prepare (double sampleRate, int maxBlockSize);
    // After prepare, not while processing: makes the lines this machine needs
    // and only it, where they come on demand; with keepAll, every machine's
    // lines, kept whatever machine runs (a render faster than real time, which
    // would outrun their coming).
    void provideLinesFor (int machine, bool keepAll = false);
    // The lines, the bulk of the engine's memory, moved out (the engine is left
    // unprepared): an owner going away can have them freed on another thread.
    std::vector<std::vector<float>> releaseLines();
    // Back to silence; rng and sr are kept. The main lines are cleared over the
    // sub-blocks that follow (see restarting()), so that no block's work grows
    // with their length (16 s each).
    void reset() noexcept;
    // Once per host block: the parameters' raw values to the block-rate values.
    void beginBlock (const EngineParams& params) noexcept;
    // One sub-block: n samples of sanitised input to n samples of repeats. The wet
    // pointers may not alias the input. gainBuf[0..n) holds the dry gain afterwards.
    // With wetLimiter, the repeats also go through guardAndLimitWet with it, in
    // the machine's loop where it can (the same values, at less cost); returns
    // true when that saw a non-finite pair.
    bool process (const float* inL, const float* inR, float* wetL, float* wetR, int n, Env* wetLimiter = nullptr) noexcept;
    // One sub-block's loop of one machine (its runMachine).
    using RunFn = void (*) (Engine&, const float*, const float*, float*, float*, int) noexcept;
    // process() with loops[m] as the loop of machine m in place of the machines'
    // own (the tests run their reference loops through it).
    bool processWith (const RunFn* loops, const float* inL, const float* inR, float* wetL, float* wetR, int n, Env* wetLimiter = nullptr) noexcept;
    // The first half of process() on a prepared engine: the machine change and the
    // coefficients of the next sub-block (sb). Then runPieces().
    void beginSub() noexcept;
    // A machine's loop over n <= maxSubBlock() samples: in one call, or while the
    // feedback glides (see FeedbackGlide) in pieces of kFeedbackPiece samples,
    // each with its own feedback gain in bv.fb.
    void runPieces (RunFn run, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept;
    // After a reset, while the main lines are being cleared: clears the next
    // kClearPerSample x n slots of each, writes n samples of silence to the wet
    // pointers and returns true. The machine does not run meanwhile (about 64 ms).
    bool restarting (float* wetL, float* wetR, int n) noexcept;

    static constexpr std::int32_t kClearPerSample = 256;

    // INFINITE switched on or off moves the feedback gain between REPEATS and 1
    // while the input gate closes or opens. A step there would be heard one delay
    // later as a step in the level of a sustained sound (a click), and into a
    // freeze it would stay in the loop. The gain glides instead, as far along as
    // the gate is (so the loop's own sound and the input crossfade) and at least
    // linearly over kFeedbackGlideSeconds (when the gate does not move: ON off),
    // a value per kFeedbackPiece samples. REPEATS turned on its own steps as it
    // always has (a host moves it in small steps).
    static constexpr float kFeedbackGlideSeconds = 0.03f;
    static constexpr std::int32_t kFeedbackPiece = 4;
    bool feedbackGliding() const noexcept { return fbGlide.done < fbGlide.length; }

private:
    std::int32_t lastMachine = -1;
    std::int32_t toClear = 0; // slots of each main line still to be cleared, oldest last

    // The coefficients last worked out, and what they were worked out from: a
    // block or sub-block whose inputs have not moved reuses them (each is an exp
    // or a pow, the larger part of the per-block cost at small blocks).
    struct Coefficients
    {
        float rate = 0.0f;                 // cGlide, cGate, cAtt, cRel
        double cGlide = 0.0, cGate = 0.0;
        float cAtt = 0.0f, cRel = 0.0f;
        float lpHz = -1.0f, cLp = 0.0f;
        float hpHz = -1.0f, cHp = 0.0f;
        float filter = -1.0f, lpOfFilter = 0.0f, hpOfFilter = 0.0f;
        float speed = -1.0f, lfoOfSpeed = 0.0f;
    };
    Coefficients coef;

    // What the loops share besides the main lines: during a switch the machine
    // left keeps its own copy, so that the one chosen runs as it would alone.
    struct Shared
    {
        float toneLp[2] {}, toneHp[2] {}, limLevel[2] {};
        float delaySm = 0.0f, inGainSm = 0.0f, inEnv = 0.0f, lfoPhase = 0.0f;
        double delayGlide = 0.0, gateGlide = 0.0;
        Wander wander;
        std::uint32_t rng = 0;
    };

    // The switch's crossfade: the machine left (-1: none), the samples of the fade
    // so far and in all, that machine's shared state, and its wet output and the
    // dry gain kept aside while it runs.
    struct SwitchFade
    {
        int from = -1;
        int done = 0;
        int length = 1;
        Shared shared;
    };
    SwitchFade fade;
    std::vector<float> fadeL, fadeR;   // the wet output of the machine left
    std::vector<float> fadeVL, fadeVR; // the values it meant for the lines, of one piece
    std::vector<float> fadeGain;       // the dry gain of the machine chosen

    struct FeedbackGlide
    {
        float from = 0.0f, to = 0.0f;        // the feedback gain
        std::int32_t done = 0, length = 0;   // samples; done == length: at rest
        double gateFrom = 0.0, gateTo = 0.0; // the input gate's start and target
        bool set = false;                    // false until the first block after a reset

        // How far along the piece that starts at `done` is, the gate at `gate`:
        // at least the end of the piece on a straight line, 1 for the last.
        double share (double gate) const noexcept
        {
            const std::int32_t end = done - done % kFeedbackPiece + kFeedbackPiece;
            if (end >= length)
                return 1.0;
            const double line = (double) end / (double) length;
            return gateTo != gateFrom ? std::max (line, std::min (1.0, (gate - gateFrom) / (gateTo - gateFrom))) : line;
        }
    };
    // The feedback gain of the piece that starts where the glide is, into bv.fb.
    void glidePiece() noexcept;
    // A piece of at most len samples from here: while the feedback glides, no
    // longer than its next step, with that step's gain in bv.fb.
    int feedbackPiece (int len) noexcept;
    FeedbackGlide fbGlide;
    std::vector<float> gainPieces; // gainBuf of a sub-block run in pieces, while they run
    // Set by the block that releases INFINITE, for the next sub-block (see takeUpTone).
    bool toneToTakeUp = false;

    // Everything but the main lines back to silence.
    void resetState() noexcept;
    // Exchanges the loops' shared state with s.
    void swapShared (Shared& s) noexcept;
    // process() while a switch's crossfade runs.
    bool processSwitching (const RunFn* loops, const float* inL, const float* inR, float* wetL, float* wetR, int n, Env* wetLimiter) noexcept;
    // The crossfade's next n samples, from sample `at` of the call and line slot
    // `slot`: the wet output of the machine chosen (wetL/R) and of the machine left
    // (fadeL/R) to their mix, in wetL/R, and likewise the lines' values.
    void mixSwitch (std::int32_t slot, float* wetL, float* wetR, int at, int n) noexcept;
    // Back from a freeze the tone filter re-enters the loop. It starts where its
    // output is its input (the low-pass at what the loop wrote last, which while
    // frozen is what the filter would have taken, and nothing to take away for
    // the high-pass), so the loop's sound carries on without a step and the tone
    // sets in at the filter's own pace.
    void takeUpTone() noexcept;
};

// Input copy rule: non-finite becomes 0, beyond +-64 becomes +-64.
inline float sanitiseInput (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;
    return x > 64.0f ? 64.0f : (x < -64.0f ? -64.0f : x);
}

// The rule over n samples, a vector at a time (eight with avx2, which only a CPU
// with AVX2 may ask for); from and to may be the same.
void sanitiseInputs (const float* from, float* to, int n, bool avx2 = false) noexcept;
} // namespace cv
