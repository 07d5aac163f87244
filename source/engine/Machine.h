#pragma once

// A machine is a type deriving from MachineBase: its block-rate Values, its own
// state with its reset and its entered step, and the hooks where it changes the
// loop (EngineLoop.h). Each machine gets its own compiled loop and no per-sample
// switch. Hooks run on the audio thread and must not allocate; prepare() may.
//
// Optional hooks are listed in the machine's kHooks and nowhere else: the loop
// calls a hook only when it is listed, and refuses to compile when a listed hook
// is missing or a defined one is not listed.
//
// Values arrive in the two lanes of a Vec4 (lane 0 left, lane 1 right) unless a
// hook says otherwise. While a hook runs, e.delaySm, e.lfoPhase and (for a machine
// with kEnvelopeBeforeRead) e.inEnv hold the current sample's values;
// e.ch[c].linePos is the slot of the run's first sample (see shapeTile).

#include "engine/EngineCore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cv
{
// One run of samples between the passes of the loop (see EngineLoop.h): the taps
// of every sample, the input terms after the ping-pong routing, and the loop values
// the late hooks see again. Lengths in samples; the arrays hold whole vectors.
struct Tile
{
    static constexpr int kLength = 64;

    alignas (16) float outL[kLength], outR[kLength]; // reads: share of the wet output
    alignas (16) float yL[kLength], yR[kLength];     // reads: what enters the feedback
    alignas (16) float inL[kLength], inR[kLength];   // input terms of the two lines
    alignas (16) float vL[kLength], vR[kLength];     // values on their way into the lines
    alignas (16) float levL[kLength], levR[kLength]; // write limiter levels
    alignas (16) float delay[kLength], level[kLength], phase[kLength]; // level: (|xL| + |xR|) / 2
    alignas (16) float dL[kLength], dR[kLength];     // channel delays
    alignas (16) float mod[kLength];                 // modulation offsets (modulationOffset)
};

// The optional hooks a machine defines. The hooks that work on a run take the
// loop's vector type W as their template argument (Vec4 in the baseline build,
// Vec8 in the AVX2 build; Lanes<W>::count samples of one channel a vector), so
// that each build of the loop runs them at its own width.
struct Hooks
{
    // template <class W> Vec4 modulation (EngineCore&, const Values&): (mL, mR) in
    // units of depthS, after e.lfoPhase has advanced; without it (and without
    // modulationOffset), the sine, sineModulation(), worked out for the whole run.
    bool modulation = false;
    // float modulationOffset (EngineCore&, const Values&, Wander&), in place of
    // modulation(): keeps the sine, scaled by sineScale(), and adds this
    // per-sample offset (+ left, - right), stepping the Wander it is given (the
    // loop's copy of e.wander); the loop then works the delays out a vector at a
    // time. The loop may take the next run's offsets during this run's feedback
    // pass: they depend on the Wander and e.rng alone, and the machine keeps the
    // default runLimit().
    bool modulationOffset = false;
    // template <class W> void shapeTile (EngineCore&, const Values&, Tile&, int n):
    // runs on the taps of a run (outL/R, yL/R [0, n); dL/R, inL/R, delay and phase
    // hold the loop values of each sample) after the reads, before the feedback,
    // with linePos at the run's first slot.
    bool shapeTile = false;
    // In place of shapeTile(), for a machine whose work on the run is a serial
    // chain over its quads: template <class W> Stage openStage (EngineCore&, const
    // Values&, Tile&, int n) does the run's vector work first; then, one quad of
    // four samples after another, the Stage's load (const Tile&, int at, int
    // count), step (int k) for k = 0 .. 3 (count of them are samples of the quad)
    // and store (Tile&, int at, int count); then closeStage (Stage&, EngineCore&,
    // const Values&, Tile&, int n). The loop interleaves the steps with its own
    // serial steps, so that the chains run side by side; it reads a quad's outL/R
    // only after its store.
    bool stage = false;
    // A second feedback line (see SecondLine.h), in place of shapeTile(), with a
    // member SecondLine second, float secondInputShare (const Values&), template
    // <class W> void readSecond (EngineCore&, const Values&, Tile&, int n) (line
    // B's reads into second.run.bL/bR, and the run's outputs) and void writeSecond
    // (int n) (the line written from second.run.vL/vR). The loop works out what
    // enters the line between the two.
    bool secondLine = false;
};

struct MachineBase
{
    static constexpr Hooks kHooks {};

    // Saturation drive of the feedback.
    static constexpr float kDrive = 1.5f;

    // Where the loop steps the input envelope e.inEnv, in its build of kLanes
    // lanes (4: baseline, 8: AVX2): before the reads, sample by sample, where a
    // hook may read it; or (false) in the feedback pass, in a spare lane of the
    // write limiter's follower, so that it is current only after the run. DUCK
    // also steps it before the reads in the AVX2 build, beside its own envelope,
    // where that is cheaper.
    template <int kLanes>
    static constexpr bool kEnvelopeBeforeRead = false;

    // At rest, the loop may take the steps up to the read in two passes (the
    // input terms a vector at a time, then the serial chains alone) when the
    // machine's envelope() is the default one; false keeps them in one pass, for a
    // machine whose modulation() is heavy enough to run better beside them.
    static constexpr bool kStepsInTwoPasses = true;

    // The machine's own block-rate values and sub-block coefficients, built at the
    // start of every sub-block from e.bv (block values), e.sb and e.sr.
    struct Values
    {
    };

    static Values values (const EngineCore&) noexcept { return {}; }

    // Allocates the machine's own buffers for a rate (Hz); runs inside prepare.
    void prepare (float /*sampleRate*/) {}

    // Back to silence, as after prepare.
    void reset() noexcept {}

    // The machine is chosen (again): it forgets the audio it held when it was left,
    // so none of it sounds again. The main lines carry over. Its work must not grow
    // with the length of its buffers.
    void enter (const EngineCore&) noexcept {}

    // The hooks the loop always calls; the defaults change nothing.

    // Longest run (samples, at least 1) that may start now: a machine whose reads
    // reach slots written just before them at known samples ends the run there.
    template <class V>
    int runLimit (const EngineCore&, const V&) const noexcept
    {
        return Tile::kLength;
    }

    // Smallest modulation value m the machine returns.
    template <class V>
    static float lowestModulation (const V&) noexcept
    {
        return 0.0f;
    }

    // Nearest read as a share of the channel delay. The loop shortens a run so
    // that no read reaches nearer than nearestShare() x (delay + depthS x
    // lowestModulation()) - the run's length behind the write index.
    template <class V>
    static float nearestShare (const V&) noexcept
    {
        return 1.0f;
    }

    // Scale of the sine under modulationOffset().
    template <class V>
    static float sineScale (const V&) noexcept
    {
        return 1.0f;
    }

    // Envelope step, after the input envelope e.inEnv is updated. level is
    // (|xL| + |xR|) / 2 of sample i. Returns the input multiplier m; a machine that
    // changes the dry gain writes e.gainBuf[i] (it holds 1.0 otherwise).
    template <class V>
    static float envelope (EngineCore&, const V&, int /*i*/, float /*level*/) noexcept
    {
        return 1.0f;
    }
};

// A change of machine crossfades the wet output, the lines' values and the dry
// gain from the machine left to the one chosen over this time (see Engine::process).
constexpr float kSwitchSeconds = 0.02f;

// For a machine whose own buffers are empty when it is chosen: what enters them
// rises from 0 (sin^2) over the switch's crossfade, so that their first echoes
// have no edge to click with. begin() from enter(); after a reset (e.delaySm < 0:
// the lines are silent too) there is nothing to ramp.
struct EntryRamp
{
    std::int32_t done = 0, length = 0;

    void begin (const EngineCore& e) noexcept
    {
        done = 0;
        length = e.delaySm >= 0.0f ? std::max (1, (int) (kSwitchSeconds * e.sr)) : 0;
    }
    void stop() noexcept { done = length = 0; }
    bool running() const noexcept { return done < length; }
    // The gain of sample j of the next n; then advance (n).
    float gain (int j) const noexcept
    {
        const float x = std::min (1.0f, (float) (done + j + 1) / (float) length);
        const float s = std::sin (1.57079633f * x);
        return s * s;
    }
    void advance (int n) noexcept { done = std::min (length, done + n); }
    // Scales the next n values of both channels in place and moves on.
    void apply (float* l, float* r, int n) noexcept
    {
        for (int j = 0; j < n && done + j < length; ++j)
        {
            const float g = gain (j);
            l[j] *= g;
            r[j] *= g;
        }
        advance (n);
    }
};

// Longest run the loop may take at once from e's glide: the glide moves
// monotonically between its start and the target, so no sample of the sub-block
// reads nearer than `nearest` (samples). A read at delay d touches slots up to
// d - 2 behind its own sample: a run of r samples may read first when every
// d >= r + 2.
template <class M>
int longestRun (const EngineCore& e, const M& m, const typename M::Values& v) noexcept
{
    const float nearest = m.nearestShare (v) * ((float) std::min (e.delayGlide, (double) e.sb.D) + e.sb.depthS * m.lowestModulation (v));
    return nearest >= (float) (Tile::kLength + 4) ? Tile::kLength : (nearest >= 5.0f ? (int) nearest - 4 : 1);
}

// What a loop keeps in registers back into the core after a sub-block: the glides
// and each channel's tone filter and write limiter level (lanes 0 and 1).
inline void storeLoopState (EngineCore& e, double glide, double gate, Vec4 toneLp, Vec4 toneHp, Vec4 limLevel) noexcept
{
    e.delayGlide = glide;
    e.gateGlide = gate;
    e.inGainSm = (float) gate;
    for (int c = 0; c < 2; ++c)
    {
        e.ch[c].toneLp = toneLp[c];
        e.ch[c].toneHp = toneHp[c];
        e.ch[c].lim.level = limLevel[c];
    }
}

// The loop for one machine over one sub-block of n samples (EngineLoop.h),
// instantiated once per machine in that machine's .cpp.
template <class M>
void runMachine (EngineCore& e, M& m, const float* inL, const float* inR, float* wetL, float* wetR, int n) noexcept;
} // namespace cv
