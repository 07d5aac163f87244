#pragma once

// A machine's second feedback line beside the main ones (Hooks::secondLine): its
// own first-order tone filter (high-pass, then low-pass on what is left) and write
// limiter, no saturation. The machine reads and writes the line; the loop works
// out what enters it, stepping its tone filter in the upper lanes of its own and
// its follower beside its own, so that the chains run side by side.

#include "engine/EngineCore.h"
#include "engine/Machine.h"

namespace cv
{
struct SecondLine
{
    float hp[2] {}, lp[2] {}; // tone filter, left and right
    Env lim[2];               // write limiters

    // One run: the reads (then, where the loop shapes, the toned reads), what
    // enters the line, and the followed levels.
    struct Run
    {
        alignas (32) float bL[Tile::kLength], bR[Tile::kLength];
        alignas (32) float vL[Tile::kLength], vR[Tile::kLength];
        alignas (32) float levL[Tile::kLength], levR[Tile::kLength];
    };
    Run run;

    void reset() noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            hp[c] = lp[c] = 0.0f;
            lim[c].level = 0.0f;
        }
    }
};
} // namespace cv
