#pragma once

#include "ir/ConvolutionEngine.h"
#include "ir/ResponseConversion.h"
#include "shared/WorkerPool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// The convolution of the repeats: two channels in place, no added latency,
// continuous across calls. A response can be loaded from any thread at any
// time; a job on the process's workers trims it, converts it to the
// processing rate and builds its partitions, then hands the finished engine to
// the audio thread through a lock-free slot, and the audio thread crossfades
// to it over 50 ms. Engines the audio thread lets go of are freed by the
// process's service thread. Plain C++.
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

    // What a building job shares with the convolver: it lives as long as the
    // convolver or the last job, so the convolver may go while one runs.
    struct Shared
    {
        // Between loaders, prepare and the jobs (never taken by the audio thread).
        std::mutex lock;
        std::shared_ptr<const Request> latest;
        std::uint64_t latestSerial = 0;  // loads so far
        std::uint64_t takenSerial = 0;   // the load last built or being built
        std::uint64_t generation = 0;    // prepares so far
        double processingRate = 0.0;     // Hz, 0 before the first prepare
        bool stopping = false;

        // Job to audio thread: the newest finished engine not yet taken.
        std::atomic<Built*> incoming { nullptr };
        // Audio thread to the service: engines to free. Between two collections
        // the audio side retires at most the two it holds and the one waiting.
        static constexpr std::size_t kRetiredCapacity = 16;
        std::array<Built*, kRetiredCapacity> retired {};
        std::atomic<std::size_t> retiredWritten { 0 }, retiredRead { 0 };
        std::mutex collecting; // the ring's readers, one at a time

        // Builds the latest load for the processing rate, unless that is done.
        void buildLatest() noexcept;
        void collectRetired() noexcept;
    };

    static Built* build (const Request& request, double rate, std::uint64_t serial, std::uint64_t generation) noexcept;
    static void destroy (Built* built) noexcept;

    // Audio thread.
    void adoptIncoming() noexcept;
    void retire (Built* built) noexcept;
    void finishCrossfade() noexcept;

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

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

    // Last: they go first, before anything their work touches.
    workers::Queue builds;
    workers::Service collector { [s = shared.get()] { s->collectRetired(); } };
};
} // namespace cv
