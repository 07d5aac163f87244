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

struct MachineBase
{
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
