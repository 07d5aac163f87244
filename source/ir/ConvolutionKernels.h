#pragma once

// The convolver's inner loops, each in two builds: the baseline x86-64 one
// (SSE, four values a step) and an AVX2 one (eight), chosen at run time from
// the CPU. Both builds do the same operations in the same order (no fused
// multiply-add), so they give identical results. Plain C++.
//   products: for each bin, the sum over a level's partitions of input
//     spectrum times response spectrum, kept in registers while the
//     partitions stream past, so each bin's sum is stored once instead of
//     read and written once per partition;
//   head: the direct-form taps at the start of the response.
namespace cv
{
enum class InstructionSet
{
    baseline, // SSE2: any x86-64 CPU
    avx2,
};

// The widest set this CPU and its operating system support.
InstructionSet bestInstructionSet() noexcept;
bool supports (InstructionSet set) noexcept;

// One channel of a level, split re / im spectra of `stride` floats each:
// x holds the last `partitions` input spectra in a ring (the newest at slot
// `newest`), h the response's partitions in order. For bins [begin, end):
//     acc[b] = sum over k of x[(newest - k) mod partitions][b] * h[k][b]
// summed in the order k = 0, 1, ... (complex products, split form). begin is
// a multiple of 16; end is rounded up to one, within the stride (the stride's
// padding bins are zero in x and h).
struct ProductArgs
{
    float* accRe;
    float* accIm;
    const float* xRe;
    const float* xIm;
    const float* hRe;
    const float* hIm;
    int partitions;
    int newest;
    int stride;
    int begin;
    int end;
};

using ProductKernel = void (*) (const ProductArgs&) noexcept;

// y[i] = sum over j of taps[j] * x[i - j] for i in [0, n), summed in the
// order j = 0, 1, ... from zero; x[-count + 1] onwards must be readable.
using HeadKernel = void (*) (const float* taps, int count, const float* x, float* y, int n) noexcept;

struct ConvolutionKernels
{
    ProductKernel products;
    HeadKernel head;
};

// The kernels built for this instruction set (the baseline ones where the
// set is not compiled in).
ConvolutionKernels convolutionKernels (InstructionSet set) noexcept;
} // namespace cv
