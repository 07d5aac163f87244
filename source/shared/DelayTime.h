#pragma once

// The two readings of the TIME parameter (a note division synchronised to the
// host tempo, or a free time in milliseconds) and their inverses. Plain maths,
// callable from any thread.
namespace cv
{
// Nearest integer, ties to even (what the display and host texts print).
int nearestInt (double x) noexcept;

// TIME (0..1) to a division index 0..19: time x 19 rounded half away from zero.
int divisionIndex (float time) noexcept;

// TIME (0..1) in free reading: 20 x 150^time milliseconds.
float freeTimeMs (float time) noexcept;

// A division at a tempo, in milliseconds: tempo floored at 20 BPM, result capped at 8000 ms.
float syncedTimeMs (int divisionIndex, double bpm) noexcept;

// Whether a tempo reported by the host is stored (strictly between 10 and 400 BPM).
bool isAcceptedHostTempo (double bpm) noexcept;

// Inverses used when the editor switches readings or takes a tapped tempo.
float timeForDivision (int divisionIndex) noexcept;
float timeForMs (float milliseconds) noexcept;
} // namespace cv
