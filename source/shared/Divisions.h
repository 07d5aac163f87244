#pragma once

// The twenty note divisions of the synchronised delay time, shortest first.
namespace cv
{
struct Division
{
    const char* label;   // as shown on the display, "1/8."
    double quarters;     // length in quarter notes
    const char* name;    // Italian name, "ottavo puntato"
};

constexpr int numDivisions = 20;

// Row for index 0..19; callers clamp the index.
const Division& division (int index) noexcept;
} // namespace cv
