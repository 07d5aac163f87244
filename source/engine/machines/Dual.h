#pragma once

// DUAL: two delay lines per channel: TIME 2 (P1) sets the ratio of line B, SER/PAR (P2) what feeds it.
// For now it reads line A plainly; its hooks: read() taps line A and line B; afterWrite() writes line B (tone filter, limiter lim2, no saturation).

#include "engine/Machine.h"

namespace cv
{
struct Dual : MachineBase
{
};
} // namespace cv
