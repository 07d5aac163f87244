#pragma once

#include <cstddef>
#include <memory>

// Real-input FFTs for the convolver, backed by FFTW (single precision). FFTW
// was measured against juce::dsp::FFT on this code's sizes (calvetra-bench,
// FFT: lines) and is several times faster. Plain C++, no framework types.
namespace cv
{
// Float storage aligned for SIMD and for FFTW's new-array execute, which needs
// the same alignment as the arrays a plan was made with. Zeroed on creation.
class AlignedFloats
{
public:
    AlignedFloats() = default;
    explicit AlignedFloats (std::size_t count);

    float* data() noexcept { return storage.get(); }
    const float* data() const noexcept { return storage.get(); }
    std::size_t size() const noexcept { return count; }
    void clear() noexcept;

private:
    struct Free
    {
        void operator() (float*) const noexcept;
    };
    std::unique_ptr<float, Free> storage;
    std::size_t count = 0;
};

// A forward and an inverse transform of one power-of-two size. The plans are
// made once per size and process and shared by every convolver: making one
// takes the planner lock and may take milliseconds, so forSize belongs on a
// loading thread; running one is lock-free, allocation-free and may happen on
// any number of threads at once.
class RealFft
{
public:
    // size: samples, a power of two from 4 to 2^20. Not on the audio thread.
    // The holder keeps the plans alive, through the process's exit too.
    static std::shared_ptr<const RealFft> shared (int size);
    // The same plans, kept by the process until its exit and past it.
    static const RealFft& forSize (int size);

    int size() const noexcept { return length; }

    // time: size samples; spectrum: size/2 + 1 interleaved (re, im) pairs.
    // Both arrays come from AlignedFloats. Unnormalised, like FFTW.
    void forward (float* time, float* spectrum) const noexcept;
    // Overwrites spectrum. The result is size times the original signal.
    void inverse (float* spectrum, float* time) const noexcept;

    RealFft (int size, void* forwardPlan, void* inversePlan) noexcept;
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

private:
    int length;
    void* forwardPlan;
    void* inversePlan;
};
} // namespace cv
