#pragma once

// DUCK: repeats ducked while the input plays: SENS (P1), RELEASE (P2).
// For now it reads line A plainly; its hooks: envelope() follows the input into duckEnv / duckGain; output() applies duckGain.

#include "engine/Machine.h"

namespace cv
{
struct Duck : MachineBase
{
};
} // namespace cv
