#pragma once

// DTAPE: tape wow and flutter, age loss and hiss: WOW/FLUT (P1), AGE (P2); drive 2.2 in the feedback (BlockValues::drive).
// For now it reads line A plainly; its hooks: modulation() gives wow and flutter; read() the age low-pass and hiss.

#include "engine/Machine.h"

namespace cv
{
struct DTape : MachineBase
{
};
} // namespace cv
