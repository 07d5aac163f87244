#pragma once

#include <cstdint>

// Value tables the engine picks from P1 (0..1) once per block. Plain tables,
// any thread, no allocation.
namespace cv
{
// ICE: pitch interval of the shifted repeats in semitones, -24 ... +24, with no
// unison entry. Index nearest(8 p1), halves away from zero, clamped to 0..8.
std::int32_t iceSemis (float p1) noexcept;

// DUAL: second delay time as a multiple of the first, 0.25 ... 2. Index
// nearest(8 p1), halves away from zero, clamped to 0..8.
float dualRatio (float p1) noexcept;

// PATTERN: one rhythm. The first `count` taps are used; `time` is a fraction
// of the delay (the last used tap is always 1), `gain` a linear level.
// Entries beyond `count` are 0.
struct PatternRow
{
    std::int32_t count;
    float time[6];
    float gain[6];
    const char* name;
};

constexpr int numPatterns = 8;

// Row nearest(7 p1), halves away from zero, clamped to 0..7: "SEDICESIMI" ... "SWING".
const PatternRow& pattern (float p1) noexcept;
} // namespace cv
