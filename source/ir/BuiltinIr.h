#pragma once

#include <vector>

// The eight impulse responses that ship inside the plug-in, synthesised on
// demand at 48 kHz. Plain C++: no framework, no shared state.
namespace cv
{
// Rate of every built-in response, Hz. The convolution resamples it.
inline constexpr double kBuiltinIrRate = 48000.0;
inline constexpr int kNumBuiltinIrs = 8;

// Display name of built-in response n; n is clamped to 0..7. Any thread.
const char* builtinIrName (int n);

// One second-order section: cookbook coefficients already divided by a0,
// state in double precision, float in and out.
struct IrBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    // Corner or centre frequency in Hz at 48 kHz; gain in dB.
    static IrBiquad lowPass (double hz, double q);
    static IrBiquad highPass (double hz, double q);
    static IrBiquad peaking (double hz, double q, double gainDb);

    // Transposed direct form II; the state keeps the unrounded output.
    float process (float x) noexcept
    {
        const double in = static_cast<double> (x);
        const double y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        return static_cast<float> (y);
    }
};

struct BuiltinIr
{
    std::vector<float> left, right; // equal lengths, 48 kHz
};

// Response n (0..7) before any normalisation; any other n gives a unit impulse
// of one sample. Allocates only its result and temporaries. Loading thread.
BuiltinIr makeBuiltinIr (int n);

// Loop lengths of the spring network, samples at 48 kHz.
inline constexpr int kSpringLoopLeft = 1584;
inline constexpr int kSpringLoopRight = 1780;
} // namespace cv
