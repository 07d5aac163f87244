#pragma once

// The one list of the machines as the player sees them: one row each, in
// machine-index order (the value of `mode`, so a saved state keeps its machine:
// a new machine goes at the end). The engine's machine tuple (engine/Engine.h)
// is checked against these rows when it compiles; every count of machines, in
// the editor, the tools and the tests, is numMachines. Plain tables, any thread.

#include <iterator>
#include <string_view>

namespace cv
{
// How the editor writes a P1 or P2 value: as a percentage, or as the label the
// value picks from one of these tables (the same rounding as the engine's).
enum class KnobReading
{
    percent,        // "0" ... "100"
    dualRatio,      // dualRatioName: "1/4" ... "2x"
    pattern,        // pattern (v).name: "SEDICESIMI" ... "SWING"
    interval,       // iceName: "-2 OTT" ... "+2 OTT"
    seriesParallel, // "SERIE" at the left end, "PARALLELO" at the right, a percentage between
    filterType,     // "PASSA-BASSO", "PASSA-BANDA", "PASSA-ALTO" by thirds
};

struct MachineRow
{
    const char* name; // the button's text and the `mode` choice
    const char* p1;   // what P1 and P2 are called on this machine
    const char* p2;
    KnobReading p1Reads = KnobReading::percent;
    KnobReading p2Reads = KnobReading::percent;
};

inline constexpr MachineRow machineRows[] = {
    { "DIGITAL", "SMEAR", "MOD WAVE" },
    { "DUAL", "TIME 2", "SER/PAR", KnobReading::dualRatio, KnobReading::seriesParallel },
    { "PATTERN", "PATTERN", "BOUNCE", KnobReading::pattern },
    { "REVERSE", "SMOOTH", "FWD MIX" },
    { "ICE", "INTERVAL", "BLEND", KnobReading::interval },
    { "DUCK", "SENS", "RELEASE" },
    { "SWELL", "RISE", "SENS" },
    { "TREM", "SHAPE", "STEREO" },
    { "FILTER", "RESO", "TYPE", KnobReading::percent, KnobReading::filterType },
    { "LO-FI", "BITS", "RATE" },
    { "DTAPE", "WOW/FLUT", "AGE" },
    { "DBUCKET", "BBD AGE", "BRIGHT" },
};

inline constexpr int numMachines = static_cast<int> (std::size (machineRows));

// The index of the row with this name; numMachines when there is none (which
// a constant expression then refuses to use as an index).
constexpr int machineNamed (std::string_view name) noexcept
{
    int m = 0;
    while (m < numMachines && name != machineRows[m].name)
        ++m;
    return m;
}

// A new instance's machine.
inline constexpr int defaultMachine = machineNamed ("DTAPE");
static_assert (defaultMachine < numMachines);

// The machine a raw `mode` value selects, for the engine and the editor alike:
// the nearest index, halves away from zero, clamped to the rows; infinities pick
// the ends and NaN the default machine.
int machineIndex (float mode) noexcept;

// A machine's row; out-of-range indices are clamped.
const MachineRow& machineRow (int machine) noexcept;
// Its name, "DIGITAL" ... ; what P1 and P2 do on it: "SMEAR", "MOD WAVE", "TIME 2", ...
const char* modeName (int machine) noexcept;
const char* param1Name (int machine) noexcept;
const char* param2Name (int machine) noexcept;

// The label P1 picks, with the engine's own rounding (cv::p1Index).
// DUAL: ratio of the second delay time to the first, "1/4" ... "1:1" ... "2x".
const char* dualRatioName (float v) noexcept;
// ICE: the pitch interval of the shifted repeats, "-2 OTT" ... "+2 OTT".
const char* iceName (float v) noexcept;
} // namespace cv
