#include "ir/Convolver.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace cv
{
Convolver::Convolver() = default;

Convolver::~Convolver()
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->stopping = true; // a job running now frees what it builds
    }
    builds.dropPending();

    shared->collectRetired();
    destroy (shared->incoming.exchange (nullptr));
    destroy (previous);
    destroy (current);
}

Convolver::Built* Convolver::build (const Request& request, double rate, std::uint64_t serial, std::uint64_t gen) noexcept
{
    try
    {
        const auto taps = conformResponse (request.taps, request.sampleRate, rate);
        const int length = static_cast<int> (std::min (taps.left.size(), taps.right.size()));
        auto made = std::make_unique<Built>();
        made->engine = std::make_unique<ConvolutionEngine> (taps.left.data(), taps.right.data(), length);
        made->serial = serial;
        made->generation = gen;
        return made.release();
    }
    catch (const std::exception&) // out of memory
    {
        return nullptr; // the response heard so far stays
    }
}

void Convolver::destroy (Built* built) noexcept
{
    delete built;
}

void Convolver::Shared::collectRetired() noexcept
{
    const std::lock_guard<std::mutex> one (collecting);
    auto read = retiredRead.load (std::memory_order_relaxed);
    const auto written = retiredWritten.load (std::memory_order_acquire);
    for (; read != written; ++read)
        destroy (retired[read % kRetiredCapacity]);
    retiredRead.store (read, std::memory_order_release);
}

void Convolver::Shared::buildLatest() noexcept
{
    collectRetired();
    std::unique_lock<std::mutex> held (lock);
    if (stopping || latest == nullptr || latestSerial == takenSerial || ! (processingRate > 0.0))
        return;
    const auto request = latest;
    const auto serial = latestSerial;
    const auto gen = generation;
    const double rate = processingRate;
    takenSerial = serial;
    held.unlock();

    Built* made = build (*request, rate, serial, gen);

    held.lock();
    // A prepare in the meantime has built the newest response itself; a newer
    // load has its own job after this one. Published under the lock, so that a
    // convolver going away either finds it or has told this job to free it.
    if (stopping || gen != generation || serial != latestSerial || made == nullptr)
    {
        held.unlock();
        destroy (made);
        return;
    }
    Built* unused = incoming.exchange (made, std::memory_order_acq_rel); // one never taken
    held.unlock();
    destroy (unused);
}

void Convolver::prepare (double sampleRate)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 48000.0; // Hz; the audio path never passes such a rate
    std::shared_ptr<const Request> request;
    std::uint64_t serial = 0, gen = 0;
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->processingRate = sampleRate;
        gen = ++shared->generation;
        request = shared->latest;
        serial = shared->latestSerial;
        shared->takenSerial = serial;
    }
    Built* made = request != nullptr ? build (*request, sampleRate, serial, gen) : nullptr;

    // The audio side is idle during prepare: its engines are freed here.
    destroy (shared->incoming.exchange (nullptr, std::memory_order_acq_rel));
    destroy (previous);
    destroy (current);
    previous = nullptr;
    current = made;
    crossfading = false;
    audioGeneration = gen;
    fadeSteps = std::max (1, static_cast<int> (std::floor (kCrossfadeSeconds * sampleRate)));
    fadeStep = 0;

    fading.store (false);
    if (made != nullptr)
    {
        heardSerial.store (serial);
        heardTaps.store (made->engine->length());
    }
    else if (request == nullptr)
    {
        heardTaps.store (0);
    }
}

void Convolver::load (StereoTaps response, double sampleRate)
{
    auto request = std::make_shared<const Request> (Request { std::move (response), sampleRate });
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->latest.swap (request);
        loadedSerial.store (++shared->latestSerial);
    }
    builds.post ([s = shared] { s->buildLatest(); });
    // `request` now holds the replaced one and frees it here, outside the lock.
}

bool Convolver::isSettled() const noexcept
{
    return ! fading.load() && heardSerial.load() == loadedSerial.load();
}

void Convolver::retire (Built* built) noexcept
{
    if (built == nullptr)
        return;
    auto& ring = *shared;
    const auto written = ring.retiredWritten.load (std::memory_order_relaxed);
    if (written - ring.retiredRead.load (std::memory_order_acquire) < Shared::kRetiredCapacity)
    {
        ring.retired[written % Shared::kRetiredCapacity] = built;
        ring.retiredWritten.store (written + 1, std::memory_order_release);
        collector.nudge();
    }
    // A full ring cannot happen (see kRetiredCapacity); the engine would
    // then be left allocated rather than freed on the audio thread.
}

void Convolver::adoptIncoming() noexcept
{
    if (shared->incoming.load (std::memory_order_relaxed) == nullptr)
        return;
    Built* next = shared->incoming.exchange (nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return;
    if (next->generation != audioGeneration)
    {
        retire (next); // built for an earlier processing rate
        return;
    }
    previous = current;
    current = next;
    crossfading = true;
    fadeStep = 0;
    fading.store (true);
    heardTaps.store (next->engine->length());
}

void Convolver::finishCrossfade() noexcept
{
    retire (previous);
    previous = nullptr;
    crossfading = false;
    heardSerial.store (current->serial);
    fading.store (false);
}

void Convolver::process (float* left, float* right, int n) noexcept
{
    if (! crossfading)
        adoptIncoming();

    int done = 0;
    while (crossfading && done < n)
    {
        const int m = std::min (n - done, kScratch);
        float* l = left + done;
        float* r = right + done;
        std::copy_n (l, m, oldLeft);
        std::copy_n (r, m, oldRight);
        if (previous != nullptr)
            previous->engine->process (oldLeft, oldRight, m);
        current->engine->process (l, r, m);

        // Linear, from the old response to the new one; the old one's gain
        // reaches 0 on the last step.
        const float steps = static_cast<float> (fadeSteps);
        for (int i = 0; i < m; ++i)
        {
            fadeStep = std::min (fadeStep + 1, fadeSteps);
            const float oldGain = 1.0f - static_cast<float> (fadeStep) / steps;
            l[i] += (oldLeft[i] - l[i]) * oldGain;
            r[i] += (oldRight[i] - r[i]) * oldGain;
        }
        done += m;
        if (fadeStep >= fadeSteps)
            finishCrossfade();
    }

    if (done < n && current != nullptr)
        current->engine->process (left + done, right + done, n - done);
}

void Convolver::reset() noexcept
{
    if (crossfading)
        finishCrossfade();
    if (current != nullptr)
        current->engine->reset();
}
} // namespace cv
