#pragma once

// Names the editor shows for the twelve machines and for the per-machine knobs
// P1 and P2, plus the label tables picked by P1. Plain tables, any thread.
namespace cv
{
constexpr int numMachines = 12;
// DTAPE: a new instance's machine.
constexpr int defaultMachine = 10;

// The machine a raw `mode` value selects, for the engine and the editor alike:
// the nearest index, halves away from zero, clamped to 0..11; infinities pick
// the ends and NaN the default machine.
int machineIndex (float mode) noexcept;

// Machine index 0..11 (DIGITAL ... DBUCKET); out-of-range indices are clamped.
const char* modeName (int machine) noexcept;
// What P1 and P2 do on a machine: "SMEAR", "MOD WAVE", "TIME 2", ...
const char* param1Name (int machine) noexcept;
const char* param2Name (int machine) noexcept;

// The label P1 picks, with the engine's own rounding (cv::p1Index).
// DUAL: ratio of the second delay time to the first, "1/4" ... "1:1" ... "2x".
const char* dualRatioName (float v) noexcept;
// ICE: the pitch interval of the shifted repeats, "-2 OTT" ... "+2 OTT".
const char* iceName (float v) noexcept;
} // namespace cv
