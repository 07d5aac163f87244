#pragma once

// ICE: pitch-shifted repeats inside the loop: INTERVAL (P1), BLEND (P2).
// For now it reads line A plainly; its hooks: read() writes the grain buffer and reads two windowed taps.

#include "engine/Machine.h"

namespace cv
{
struct Ice : MachineBase
{
};
} // namespace cv
