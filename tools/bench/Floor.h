#pragma once

// The least possible stereo delay loop on a line as long as the engine's: a
// four-point interpolated read, a feedback gain and a write, per channel.
namespace bench
{
// Nanoseconds per stereo frame, best of several runs.
double floorNsPerFrame (int blockSize, int seconds);
}
