#pragma once

// REVERSE: two reversing heads on line A: SMOOTH (P1) the window shape, FWD MIX (P2) the forward echo in the output.
// For now it reads line A plainly; its hooks: read() runs the two heads (revPos, revLen, revStart).

#include "engine/Machine.h"

namespace cv
{
struct Reverse : MachineBase
{
};
} // namespace cv
