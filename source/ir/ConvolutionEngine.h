#pragma once

#include "ir/RealFft.h"
#include "ir/ConvolutionKernels.h"

#include <cstdint>
#include <vector>

// Zero-latency stereo convolution with one fixed response (left taps for the
// left channel, right taps for the right), non-uniformly partitioned:
//   taps [0, 32)        direct form, sample by sample;
//   taps [32, 256)      FFT partitions of 32, computed every 32 samples;
//   then partitions of 128, 512, 2048, 8192 and 32768 samples, each size
//   starting at twice its length, so that its result is due one partition
//   after its input is complete. That partition's time is what its work is
//   spread over: transforms, spectral products and the radix-2 passes of the
//   split large transforms are tasks placed on the 32-sample ticks by a fixed
//   schedule, so that no block carries much more work than the average one.
// Plain C++; no framework types.
namespace cv
{
class ConvolutionEngine
{
public:
    // Samples between two ticks, and the length of the direct-form head.
    static constexpr int kTick = 32;

    // taps: length >= 1 samples per channel at the processing rate, used as
    // given. Allocates and may take tens of milliseconds: loading thread only.
    // The instruction set of the inner loops changes the speed only.
    ConvolutionEngine (const float* left, const float* right, int length,
                       InstructionSet set = bestInstructionSet());

    // Replaces left[0, n) and right[0, n) by their convolution with the
    // response, continuing from the previous call. Any n >= 0; the first
    // output sample already carries the first tap. Audio thread: no
    // allocation, no lock, no system call.
    void process (float* left, float* right, int n) noexcept;

    // Forgets all past input, as if freshly built. Audio thread, no allocation.
    void reset() noexcept;

    int length() const noexcept { return taps; }

    ConvolutionEngine (const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator= (const ConvolutionEngine&) = delete;

private:
    struct Level
    {
        int size = 0;       // samples per partition (N)
        int start = 0;      // first tap it covers
        int partitions = 0; // P
        int ticks = 0;      // N / kTick: the ticks its work is spread over
        int bins = 0;       // N + 1 spectrum bins
        int stride = 0;     // floats per stored spectrum (bins, padded)
        // Its 2N-point transforms are split `depth` times in halves (radix-2
        // steps of their own), down to transforms of 2N >> depth points.
        int depth = 0;
        const RealFft* fft = nullptr;
        std::shared_ptr<const RealFft> fftHeld; // keeps fft's plans alive as long as the level
        // Split re / im spectra, [channel][partition][stride]: the response's
        // partitions (scaled by 1 / 2N) and the last P input blocks.
        AlignedFloats filterRe, filterIm, inputRe, inputIm;
        AlignedFloats accRe, accIm; // [channel][stride]
        // Split transforms: per pass r, W_2L^k for k in [0, L] with
        // L = 2N >> r; per channel two buffers of part spectra (for depths of
        // either parity), split re / im.
        std::vector<AlignedFloats> twiddleRe, twiddleIm;
        AlignedFloats partsRe[2][2], partsIm[2][2];
        // Per channel the window's samples taken apart into parts, part j at
        // j 2N >> depth; after the inverse transforms, the parts' results.
        AlignedFloats partTime[2];
    };

    enum class Work : std::uint8_t { forward, gather, partForward, combine, multiply, uncombine, partInverse, scatter, inverse };

    struct Task
    {
        std::uint8_t level;
        Work work;
        std::uint8_t channel;
        std::uint8_t step;     // partForward, partInverse: part; combine, uncombine: pass
        int begin, end;        // multiply: bins; combine, uncombine: items of the pass;
                               // gather, scatter: samples of each part
    };

    void buildLevels (const std::vector<float> (&response)[2]);
    void buildSchedule();
    void segment (int channel, float* x, int n) noexcept;
    void tick() noexcept;
    void run (const Task& task, std::int64_t tickIndex) noexcept;
    void forward (Level& level, int channel, std::int64_t window) noexcept;
    void multiply (Level& level, int binBegin, int binEnd, std::int64_t window) noexcept;
    void inverse (Level& level, int channel, std::int64_t window) noexcept;
    void gather (Level& level, int channel, int begin, int end, std::int64_t window) noexcept;
    void partForward (Level& level, int channel, int part, std::int64_t window) noexcept;
    void combine (Level& level, int channel, int pass, int begin, int end, std::int64_t window) noexcept;
    void uncombine (Level& level, int channel, int pass, int begin, int end) noexcept;
    void partInverse (Level& level, int channel, int part, std::int64_t window) noexcept;
    void scatter (Level& level, int channel, int begin, int end, std::int64_t window) noexcept;

    int taps;
    ConvolutionKernels kernels;

    // Direct-form head: its taps, and per channel the last kTick - 1 inputs
    // followed by this tick's inputs.
    int headLength = 0;
    float head[2][kTick] {};
    float headHistory[2][2 * kTick - 1] {};

    std::vector<Level> levels; // levels[0] has partitions of kTick
    std::vector<Task> tasks;   // the spread levels' work, tick by tick
    std::vector<int> tickStart; // tasks of tick u: [tickStart[u], tickStart[u + 1])
    int period = 1;             // ticks after which the schedule repeats

    // Input history and pending output, per channel, indexed by sample time
    // modulo ringMask + 1.
    AlignedFloats inputRing[2], outputRing[2];
    std::int64_t ringMask = 0;
    // Transform scratch of the largest partition size.
    AlignedFloats timeScratch, spectrumScratch;

    std::int64_t samplePosition = 0; // samples processed since the last reset
    std::int64_t tickCount = 0;      // ticks since the last reset
    int phase = 0;                   // samples since the last tick
};
} // namespace cv
