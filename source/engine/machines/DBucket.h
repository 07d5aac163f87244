#pragma once

// DBUCKET: bucket-brigade darkening that follows the delay, and clock noise: BBD AGE (P1), BRIGHT (P2).
// For now it reads line A plainly; its hooks: read() runs bbd1 and bbd2 and adds the noise.

#include "engine/Machine.h"

namespace cv
{
struct DBucket : MachineBase
{
};
} // namespace cv
