#pragma once

#include <cstdint>

// Value tables the engine picks from P1 (0..1) once per block. Plain tables,
// any thread, no allocation.
namespace cv
{
// ICE: pitch interval of the shifted repeats in semitones, -24 ... +24, with no
// unison entry. Index nearest(8 p1), halves away from zero, clamped to 0..8.
std::int32_t iceSemis (float p1) noexcept;
} // namespace cv
