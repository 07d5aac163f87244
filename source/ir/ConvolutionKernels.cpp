/*
 * Sums products of input and response spectra bin by bin, and runs the direct-form taps at the
 * head of the response. The arithmetic is written once, in products and headTaps; thin wrappers
 * inline it for the baseline and, on x86-64, for AVX2. convolutionKernels checks the CPU and
 * returns the matching pair of function pointers.
 */
#include "ir/ConvolutionKernels.h"

#include <cstring>

namespace cv
{
namespace
{
// Sixteen bins a step: four (or two) vectors each of re and im sums.
constexpr int kChunk = 16;

// Spelled out, not as a template's dependent type: GCC drops the attribute there.
using Floats4 = float __attribute__ ((vector_size (16)));
using Floats8 = float __attribute__ ((vector_size (32)));

template <class V>
__attribute__ ((always_inline)) inline void products (const ProductArgs& a) noexcept
{
    constexpr int Lanes = static_cast<int> (sizeof (V) / sizeof (float));
    static_assert (Lanes == 4 || Lanes == 8);
    constexpr int vectors = kChunk / Lanes;
    // Through memory, not by value: a wide vector returned from a lambda
    // built without AVX would change the calling convention.
    const auto load = [] (V& v, const float* p) { std::memcpy (&v, p, sizeof v); };
    // Rounds up to whole chunks: an end of 129 becomes 144, so up to 15 bins past the requested
    // end are read and overwritten.
    const int end = (a.end + kChunk - 1) / kChunk * kChunk;
    for (int b = a.begin; b < end; b += kChunk)
    {
        V sumRe[vectors], sumIm[vectors];
        {
            // Partition 0 initialises the sums instead of adding to zeros. It is read without a
            // check, so partitions must be at least 1.
            const float* xRe = a.xRe + a.newest * a.stride + b;
            const float* xIm = a.xIm + a.newest * a.stride + b;
            for (int v = 0; v < vectors; ++v)
            {
                V xr, xi, hr, hi;
                load (xr, xRe + v * Lanes);
                load (xi, xIm + v * Lanes);
                load (hr, a.hRe + b + v * Lanes);
                load (hi, a.hIm + b + v * Lanes);
                sumRe[v] = xr * hr - xi * hi;
                sumIm[v] = xr * hi + xi * hr;
            }
        }
        for (int k = 1; k < a.partitions; ++k)
        {
            // Older inputs sit at lower slots and wrap once: with 4 partitions and newest 1, k =
            // 1, 2, 3 reads slots 0, 3, 2.
            const int slot = a.newest - k < 0 ? a.newest - k + a.partitions : a.newest - k;
            const float* xRe = a.xRe + slot * a.stride + b;
            const float* xIm = a.xIm + slot * a.stride + b;
            const float* hRe = a.hRe + k * a.stride + b;
            const float* hIm = a.hIm + k * a.stride + b;
            for (int v = 0; v < vectors; ++v)
            {
                V xr, xi, hr, hi;
                load (xr, xRe + v * Lanes);
                load (xi, xIm + v * Lanes);
                load (hr, hRe + v * Lanes);
                load (hi, hIm + v * Lanes);
                sumRe[v] += xr * hr - xi * hi;
                sumIm[v] += xr * hi + xi * hr;
            }
        }
        for (int v = 0; v < vectors; ++v)
        {
            // Overwrites the accumulator, so it need not be cleared beforehand.
            std::memcpy (a.accRe + b + v * Lanes, &sumRe[v], sizeof (V));
            std::memcpy (a.accIm + b + v * Lanes, &sumIm[v], sizeof (V));
        }
    }
}

// Vectorised by the compiler across i, at the width of the build it is inlined into.
__attribute__ ((always_inline)) inline void headTaps (const float* __restrict taps, int count, const float* __restrict x,
                                                      float* __restrict y, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        y[i] = 0.0f;
    for (int j = 0; j < count; ++j)
    {
        const float tap = taps[j];
        // Shifted so that past[i] is x[i - j]; tap 2 at i = 0 reads x[-2], hence the history
        // needed before x.
        const float* past = x - j;
        for (int i = 0; i < n; ++i)
            y[i] += tap * past[i];
    }
}

void productsBaseline (const ProductArgs& a) noexcept { products<Floats4> (a); }
void headBaseline (const float* taps, int count, const float* x, float* y, int n) noexcept { headTaps (taps, count, x, y, n); }

#if defined(__x86_64__)
// The attribute enables AVX2 but not FMA, whose single rounding would make results differ from the
// baseline's. The loops must be inlined here to be built at this width.
__attribute__ ((target ("avx2"))) void productsAvx2 (const ProductArgs& a) noexcept { products<Floats8> (a); }
__attribute__ ((target ("avx2"))) void headAvx2 (const float* taps, int count, const float* x, float* y, int n) noexcept
{
    headTaps (taps, count, x, y, n);
}
#endif
} // namespace

bool supports (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::baseline: return true;
        case InstructionSet::avx2:
#if defined(__x86_64__)
            // Fills in the CPU data that the next call reads; needed if this runs before static
            // constructors have.
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2");
#else
            return false;
#endif
    }
    return false;
}

InstructionSet bestInstructionSet() noexcept
{
    // The CPU is queried on the first call only; initialisation of a local static is thread-safe.
    static const InstructionSet best = supports (InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::baseline;
    return best;
}

ConvolutionKernels convolutionKernels (InstructionSet set) noexcept
{
#if defined(__x86_64__)
    // Checked again here, so asking for AVX2 on a CPU without it falls back to the baseline.
    if (set == InstructionSet::avx2 && supports (set))
        return { productsAvx2, headAvx2 };
#endif
    (void) set;
    return { productsBaseline, headBaseline };
}
} // namespace cv
