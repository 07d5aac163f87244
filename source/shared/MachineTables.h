#pragma once

#include <cstdint>

// Value tables the engine picks from P1 (0..1) once per block. Plain tables,
// any thread, no allocation.
namespace cv
{
// The entry P1 (0..1) picks from a table of last + 1 entries: nearest(last x p1),
// formed in float, halves away from zero, clamped to 0..last; NaN picks the
// first entry, infinities the ends. The engine's tables and the editor's labels
// all pick with this one rounding.
int p1Index (float p1, int last) noexcept;

// ICE: pitch interval of the shifted repeats in semitones, -24 ... +24, with no
// unison entry. Entry p1Index (p1, 8).
std::int32_t iceSemis (float p1) noexcept;

// DUAL: second delay time as a multiple of the first, 0.25 ... 2. Entry p1Index (p1, 8).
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

// Row p1Index (p1, 7): "SEDICESIMI" ... "SWING".
const PatternRow& pattern (float p1) noexcept;
} // namespace cv
