/*
 * Turns raw parameter values into the texts shown for machines and their knobs. Machine lookups
 * clamp the index into the shared rows; the two label lookups pick through p1Index.
 */
#include "shared/MachineNames.h"

#include "shared/MachineTables.h"

#include <algorithm>
#include <cmath>

namespace cv
{
namespace
{
// Each label must keep the position of its ratio in dualRatioTable, since both are picked by the
// same index.
constexpr const char* dualRatioNames[9] = { "1/4", "1/3", "1/2", "2/3", "3/4", "1:1", "4/3", "3/2", "2x" };

constexpr const char* iceNames[9] = { "-2 OTT", "-1 OTT", "-QUINTA", "-QUARTA", "+QUARTA",
                                      "+QUINTA", "+1 OTT", "OTT+QUINTA", "+2 OTT" };
} // namespace

int machineIndex (float mode) noexcept
{
    // NaN is caught here because clamp would let it through to lroundf, whose result is then
    // unspecified.
    if (std::isnan (mode))
        return defaultMachine;
    // Clamped first so that lroundf never meets a value beyond a long.
    const float held = std::clamp (mode, -1.0f, static_cast<float> (numMachines));
    // The second clamp is still needed: a held value of 12 rounds to 12, one past the last row,
    // 11.
    return static_cast<int> (std::clamp (std::lroundf (held), 0L, static_cast<long> (numMachines - 1)));
}

const MachineRow& machineRow (int machine) noexcept
{
    return machineRows[std::clamp (machine, 0, numMachines - 1)];
}

const char* modeName (int machine) noexcept { return machineRow (machine).name; }
const char* param1Name (int machine) noexcept { return machineRow (machine).p1; }
const char* param2Name (int machine) noexcept { return machineRow (machine).p2; }

const char* dualRatioName (float v) noexcept { return dualRatioNames[p1Index (v, 8)]; }
const char* iceName (float v) noexcept { return iceNames[p1Index (v, 8)]; }
} // namespace cv
