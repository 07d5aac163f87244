#pragma once

// FILTER: swept filter on the repeats: RESO (P1), TYPE (P2), SPEED and DEPTH the sweep.
// For now it reads line A plainly; its hooks: modulation() sets mL = mR = 1; output() runs the channel's Svf filt.

#include "engine/Machine.h"

namespace cv
{
struct Filter : MachineBase
{
};
} // namespace cv
