#pragma once

// LO-FI: sample-rate and bit-depth reduction in a narrow band: BITS (P1), RATE (P2).
// For now it reads line A plainly; its hooks: read() holds, quantises and band-limits the plain read.

#include "engine/Machine.h"

namespace cv
{
struct LoFi : MachineBase
{
};
} // namespace cv
