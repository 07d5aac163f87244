#pragma once

// The hook points of the per-sample loop. A machine is a struct deriving from
// MachineBase that redefines only the hooks it changes; the loop in EngineLoop.h
// calls them through the machine type, so each machine gets its own compiled loop
// and no per-sample switch. Hooks run on the audio thread, must not allocate, and
// keep their state in the Engine / Engine::Chan fields.
//
// Values arrive as a Pair: lane 0 left, lane 1 right (p[0], p[1] read and write
// single lanes). While a hook runs, e.delaySm, e.inEnv and e.lfoPhase hold the
// current sample's values; e.ch[c].linePos is the slot this sample writes until
// line A is written, the next slot from afterWrite() on.

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cv
{
// What a machine read gives: each channel's share of the wet output and the value
// that enters its feedback.
struct Taps
{
    Pair out;
    Pair y;
};

// Plain four-point reads of line A.
inline float readPlain (const Engine::Chan& c, float d) noexcept
{
    return readLine (c.line.data(), c.lineSize, c.linePos, d);
}

inline Pair readPlainPair (const Engine& e, Pair d) noexcept
{
    return readLinePair (e.ch[0].line.data(), e.ch[1].line.data(), e.ch[0].lineSize, e.ch[0].linePos, d);
}

// One run of samples between the passes of the loop (see EngineLoop.h): the taps
// of every sample, the input terms after the ping-pong routing, and the loop values
// the late hooks see again. Lengths in samples; the arrays hold whole vectors.
struct Tile
{
    static constexpr int kLength = 64;

    alignas (16) float outL[kLength], outR[kLength]; // read(): share of the wet output
    alignas (16) float yL[kLength], yR[kLength];     // read(): what enters the feedback
    alignas (16) float inL[kLength], inR[kLength];   // input terms of the two lines
    alignas (16) float vL[kLength], vR[kLength];     // values on their way into the lines
    alignas (16) float levL[kLength], levR[kLength]; // write limiter levels
    alignas (16) float delay[kLength], env[kLength], phase[kLength];
    alignas (16) float dL[kLength], dR[kLength];     // channel delays, when the loop reads
    alignas (16) float mod[kLength];                 // modulation offsets (modulationOffset)
};

struct MachineBase
{
    // True lets the loop run envelope(), modulation() and read() for a run of up to
    // Tile::kLength samples (in that order, sample by sample) before the core writes
    // the run into line A, then afterWrite() and output() for the run. A machine may
    // say so only when its hooks allow it:
    //  - read() never reaches nearer than nearestShare() x (delay + depthS x
    //    lowestModulation()) behind the write index (the loop shortens the run so
    //    that no read lands in it);
    //  - afterWrite() and output() read no state that envelope(), modulation() or
    //    read() change (e.delaySm, e.inEnv, e.lfoPhase and linePos are restored for
    //    them) and draw no noise.
    static constexpr bool kTiled = false;

    // Longest run (samples, at least 1) that may start now, from the state at the
    // start of the run: a machine whose reads reach slots written just before
    // them at known samples ends the run there.
    template <class V>
    static int runLimit (const Engine&, const V&) noexcept
    {
        return Tile::kLength;
    }

    // Smallest modulation value m the machine returns.
    template <class V>
    static float lowestModulation (const V&) noexcept
    {
        return 0.0f;
    }

    // Nearest read as a share of the channel delay.
    template <class V>
    static float nearestShare (const V&) noexcept
    {
        return 1.0f;
    }

    // Runs on the taps of a run (outL/R, yL/R [0, n); dL/R, inL/R, delay, env and
    // phase hold the loop values of each sample) after the reads, before the core,
    // with linePos at the run's first slot; in the per-sample loop on runs of one
    // sample.
    template <class V>
    static void shapeTile (Engine&, const V&, Tile&, int /*n*/) noexcept
    {
    }

    // The machine's own block-rate values and sub-block coefficients, built at the
    // start of every sub-block from e.bv (block values), e.sb and e.sr.
    struct Values
    {
    };

    static Values values (const Engine&) noexcept { return {}; }

    // Envelope step, after the input envelope e.inEnv is updated. level is
    // (|xL| + |xR|) / 2 of sample i. Returns the input multiplier m; a machine that
    // changes the dry gain writes e.gainBuf[i] (it holds 1.0 otherwise).
    template <class V>
    static float envelope (Engine&, const V&, int /*i*/, float /*level*/) noexcept
    {
        return 1.0f;
    }

    // Modulation (mL, mR), in units of depthS: the channel delays are
    // delaySm + depthS * m. Runs after e.lfoPhase has advanced.
    template <class V>
    static Pair modulation (Engine& e, const V&) noexcept
    {
        return 1.0f + sinTurns (makePair (e.lfoPhase, e.lfoPhase + 0.25f * e.bv.w));
    }

    // Scale of the sine in the default modulation, 1 + scale x sin + offset. A
    // machine may keep the sine and add a per-sample offset (+ left, - right) by
    // defining static float modulationOffset (Engine&, const Values&) and this; it
    // then still defines modulation() as the same sum, for the per-sample loop.
    template <class V>
    static float sineScale (const V&) noexcept
    {
        return 1.0f;
    }

    // Machine read at the channel delays d (samples).
    template <class V>
    static Taps read (Engine& e, Pair d, const V&) noexcept
    {
        const Pair y = readPlainPair (e, d);
        return { y, y };
    }

    // After line A of both channels is written: taps as read() gave them, input the
    // lines' input terms (after ping-pong routing). DUAL writes line B here, left
    // channel first.
    template <class V>
    static void afterWrite (Engine&, const Taps&, Pair /*input*/, const V&) noexcept
    {
    }

    // Output stage on the channel outputs of sample i, before the width stage.
    template <class V>
    static void output (Engine&, const V&, int /*i*/, Pair& /*out*/) noexcept
    {
    }
};
} // namespace cv
