#pragma once

// The values the per-sample loop reads: the raw parameters of one host block, the
// block-rate values derived from them, and the coefficients of one sub-block.

#include "shared/MachineNames.h"

namespace cv
{
// Raw parameter values of one block, as the parameter tree holds them.
struct EngineParams
{
    int machine = defaultMachine; // a place in Machines (any int; clamped)
    float delayMs = 500.0f;    // from currentDelayMs()
    float repeats = 0.35f;     // 0..1.1
    float filter = 0.5f;
    float grit = 0.1f;
    float speed = 0.3f;
    float depth = 0.2f;
    float p1 = 0.5f;
    float p2 = 0.5f;
    float spread = 0.5f;
    bool infinite = false;
    bool on = true;
};

// Block-rate values shared by all machines (the machines add their own in their
// Values, built from these at the start of each sub-block).
struct BlockValues
{
    int machine = 10;
    bool infinite = false;
    float fb = 0.35f;          // feedback gain, 0..1.1 (1 with INFINITE)
    float inTarget = 1.0f;     // input gate target, 0 or 1
    float delaySec = 0.5f;     // 0.005..8 s
    float f = 0.5f;            // tone setting, 0.5 neutral
    float lpHz = 20000.0f;     // tone low-pass corner, Hz
    float hpHz = 15.0f;        // tone high-pass corner, Hz
    float grit = 0.1f;         // saturation amount 0..1
    float lfoHz = 0.5f;        // modulation rate, 0.05..8 Hz
    float w = 1.0f;            // stereo width of the repeats, 0..1
    float pp = 0.0f;           // ping-pong amount, 0..1
    float depth = 0.2f;        // raw DEPTH, 0..1
    float p1 = 0.5f;           // raw P1, 0..1
    float p2 = 0.5f;           // raw P2, 0..1
};

// Coefficients of one sub-block, from sr and the block values.
struct SubBlock
{
    float D = 0.0f;            // delay target, samples
    double cGlide = 0.0;       // c(0.12 s), delay glide
    double cGate = 0.0;        // c(0.01 s), input gate
    float cLp = 0.0f;          // c(lpHz), tone low-pass
    float cHp = 0.0f;          // c(hpHz), tone high-pass
    float cAtt = 0.0f;         // c(0.002 s), envelope attack
    float cRel = 0.0f;         // c(0.06 s), envelope release
    float depthS = 0.0f;       // modulation depth, samples (up to 8 ms)
    float lfoInc = 0.0f;       // lfoHz / sr, turns per sample
};
} // namespace cv
