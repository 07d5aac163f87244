#pragma once

#include "ir/ConvolutionEngine.h"
#include "ir/ResponseConversion.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// The convolution of the repeats: two channels in place, no added latency,
// continuous across calls. A response can be loaded from any thread at any
// time; the convolver's own thread trims it, converts it to the processing
// rate and builds its partitions, then hands the finished engine to the audio
// thread through a lock-free slot, and the audio thread crossfades to it over
// 50 ms. Engines the audio thread lets go of go back to that thread to be
// freed. Plain C++.
namespace cv
{
class Convolver
{
public:
    // Length of the crossfade to a newly built response, seconds.
    static constexpr double kCrossfadeSeconds = 0.05;

    Convolver();
    ~Convolver();

    // Processing rate in Hz. Builds the last loaded response for it at once,
    // so it is heard without a crossfade, and clears all history. Allocates
    // and may take tens of milliseconds; never at the same time as process
    // or reset (the host's prepareToPlay).
    void prepare (double sampleRate);

    // Any thread, returns at once: the response (two channels of the same
    // length, at sampleRate Hz) replaces the one heard once it is built.
    void load (StereoTaps response, double sampleRate);

    // Audio thread: left[0, n) and right[0, n) in place. Before the first
    // response is built the audio passes unchanged. No allocation, no lock.
    void process (float* left, float* right, int n) noexcept;

    // Audio thread: forgets all past input and ends a crossfade on the newer
    // response. No allocation, no lock.
    void reset() noexcept;

    // Any thread: the last loaded response is the one heard, fully faded in.
    bool isSettled() const noexcept;
    // Any thread: taps of the response heard at the processing rate, 0 for none.
    int heardLength() const noexcept { return heardTaps.load(); }

    Convolver (const Convolver&) = delete;
    Convolver& operator= (const Convolver&) = delete;

private:
    struct Request
    {
        StereoTaps taps;
        double sampleRate;
    };

    struct Built
    {
        std::unique_ptr<ConvolutionEngine> engine;
        std::uint64_t serial;     // of the load it was built from
        std::uint64_t generation; // of the prepare it was built for
    };

    Built* build (const Request& request, double rate, std::uint64_t serial, std::uint64_t generation) noexcept;
    void destroy (Built* built) noexcept;
    void workerLoop();
    void collectRetired() noexcept;

    // Audio thread.
    void adoptIncoming() noexcept;
    void retire (Built* built) noexcept;
    void finishCrossfade() noexcept;

    // Between loaders, prepare and the worker, under `lock` (never taken by
    // the audio thread).
    std::mutex lock;
    std::condition_variable wake;
    std::shared_ptr<const Request> latest;
    std::uint64_t latestSerial = 0;  // loads so far
    std::uint64_t takenSerial = 0;   // the load last built or being built
    std::uint64_t generation = 0;    // prepares so far
    double processingRate = 0.0;     // Hz, 0 before the first prepare
    bool stopping = false;

    // Worker to audio thread: the newest finished engine not yet taken.
    std::atomic<Built*> incoming { nullptr };
    // Audio thread to worker: engines to free. The worker collects before
    // building each new engine, so between two collections the audio side
    // can retire at most the two it holds, the one waiting and one new one.
    static constexpr std::size_t kRetiredCapacity = 16;
    std::array<Built*, kRetiredCapacity> retired {};
    std::atomic<std::size_t> retiredWritten { 0 }, retiredRead { 0 };
    std::atomic<int> liveEngines { 0 };

    std::atomic<std::uint64_t> loadedSerial { 0 };
    std::atomic<std::uint64_t> heardSerial { 0 };
    std::atomic<bool> fading { false };
    std::atomic<int> heardTaps { 0 };

    // Audio thread (and prepare).
    Built* current = nullptr;
    Built* previous = nullptr; // fading out; nullptr with `crossfading` means the plain input
    bool crossfading = false;
    int fadeStep = 0, fadeSteps = 1;
    std::uint64_t audioGeneration = 0;
    static constexpr int kScratch = 256;
    float oldLeft[kScratch] {}, oldRight[kScratch] {};

    std::thread worker; // last: starts once everything above exists
};
} // namespace cv
