#pragma once

// SWELL: volume swells on each new onset: RISE (P1), SENS (P2).
// For now it reads line A plainly; its hooks: envelope() drives swellGain into gainBuf[i] and returns it as the input multiplier.

#include "engine/Machine.h"

namespace cv
{
struct Swell : MachineBase
{
};
} // namespace cv
