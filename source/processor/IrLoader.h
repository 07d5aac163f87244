#pragma once

#include "ir/Convolver.h"
#include "shared/WorkerPool.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

// Brings the requested impulse response into the convolution in the
// background. A request is an identifier: "qv:" and a number for a built-in
// response, otherwise the full path of an audio file. Every 100 ms the message
// thread looks for a new request and hands it to a job on the process's
// workers (one job at a time per loader), which synthesises or reads the
// response, normalises it, passes it to the convolution and publishes its name
// (or "IR non leggibile").
class IrLoader : private juce::Timer
{
public:
    // The convolution must outlive the loader. Requests "qv:0" and starts the
    // ticks: the first response loads with no call from anyone.
    explicit IrLoader (cv::Convolver& convolution);
    // Does not wait for a running job: the job holds what it uses, and from
    // now on it neither reaches the convolution nor starts anything new.
    ~IrLoader() override;

    // Any thread; the lock is held only for the copy.
    void request (const juce::String& identifier);
    juce::String requested() const;
    // Name of the last response loaded, "IR non leggibile" after a failure,
    // empty before the first job ends. Any thread.
    juce::String name() const;

    // The convolution holds a usable response. Any thread, the audio thread included.
    bool isReady() const noexcept { return shared->ready.load(); }
    // A job is queued or running. Any thread.
    bool isLoading() const noexcept { return shared->loading.load(); }
    // The identifier last handed to a job, whatever came of it. Message thread.
    const juce::String& lastHandedOver() const noexcept { return loadingId; }

    // Brings the latest request into the convolution before returning: waits
    // for a job in progress, then loads what is still pending on the calling
    // thread. For a host that runs audio at once after preparing, faster than
    // the ticks (an offline render). Never on the audio thread.
    void settle();

    // The formats files are read through (the framework's basic ones). Add to
    // them only while no job runs.
    juce::AudioFormatManager& formats() noexcept { return shared->formatManager; }

private:
    void timerCallback() override;
    // Hands the latest request to the pool, unless it is already loading. Message thread.
    void queueRequested();
    // Takes the latest request for loading: its identifier, or empty when it
    // needs no load or one is in progress. Under handOverLock.
    juce::String claimRequested();

    // What a job uses: it lives as long as the loader or its last job.
    struct Shared
    {
        juce::AudioFormatManager formatManager;
        std::atomic<bool> ready { false };
        std::atomic<bool> loading { false };
        juce::String requestedId;
        juce::String loadedName;
        juce::CriticalSection lock;
        // The convolution, until the loader goes (the job hands over under this lock).
        std::mutex targetLock;
        cv::Convolver* target = nullptr;
        std::atomic<bool> closing { false };

        void load (const juce::String& identifier);
        void publishName (const juce::String& text);
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    juce::String loadingId;
    // Between the tick and settle, which may run on another thread (never the
    // audio thread): one of them hands a request over.
    juce::CriticalSection handOverLock;
    // A host may destroy the instance on its own thread while the tick runs on
    // the message thread: the destructor waits for a tick in progress, and a
    // tick that starts after it has begun adds no job.
    std::atomic<bool> closing { false };
    std::atomic<int> ticksRunning { 0 };
    // The loader's jobs, one at a time.
    cv::workers::Queue jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IrLoader)
};
