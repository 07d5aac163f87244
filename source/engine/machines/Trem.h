#pragma once

// TREM: tremolo on the repeats: SHAPE (P1), STEREO (P2), SPEED and DEPTH the rate and depth.
// For now it reads line A plainly; its hooks: modulation() sets mL = mR = 1; output() applies the tremolo.

#include "engine/Machine.h"

namespace cv
{
struct Trem : MachineBase
{
};
} // namespace cv
