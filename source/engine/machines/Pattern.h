#pragma once

// PATTERN: rhythmic taps on line A: PATTERN (P1) picks the rhythm, BOUNCE (P2) alternates the taps left and right.
// For now it reads line A plainly; its hooks: read() sums the pattern's taps into out and feeds back only the full-delay tap.

#include "engine/Machine.h"

namespace cv
{
struct Pattern : MachineBase
{
};
} // namespace cv
