#pragma once

// A format whose reader holds the loading thread until a gate opens, as a read
// from a stalled network drive would; it then reads nothing. Register it with a
// processor's formats and name a file with its extension.

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport
{
struct ReadGate
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered { false }; // a reader is waiting at the gate
    std::atomic<bool> left { false };    // it has gone past it

    void release()
    {
        {
            const std::lock_guard<std::mutex> l (m);
            open = true;
        }
        cv.notify_all();
    }
};

class StallingFormat final : public juce::AudioFormat
{
public:
    // extension with its dot, e.g. ".stall"
    StallingFormat (std::shared_ptr<ReadGate> g, const char* name, const char* extension)
        : juce::AudioFormat (name, extension), gate (std::move (g))
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        gate->entered = true;
        std::unique_lock<std::mutex> l (gate->m);
        gate->cv.wait (l, [this] { return gate->open; });
        if (deleteStreamIfOpeningFails)
            delete stream;
        gate->left = true;
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    std::shared_ptr<ReadGate> gate;
};
} // namespace testsupport
