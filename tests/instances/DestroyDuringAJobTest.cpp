// An instance destroyed while its response job is held in a read (a stalled
// network drive) goes at once: the job keeps what it uses and, once the read
// returns, ends without touching the instance (the sanitizer tree sees any
// access to it). Another instance stays, so the process's threads stay too.

#include "support/MessageLoop.h"

#include "processor/CalvetraProcessor.h"
#include "shared/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
struct Gate
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered { false };
    std::atomic<bool> left { false };

    void release()
    {
        {
            const std::lock_guard<std::mutex> l (m);
            open = true;
        }
        cv.notify_all();
    }
};

// Files named *.held: the reader waits at the gate, then reads nothing.
class HeldFormat final : public juce::AudioFormat
{
public:
    explicit HeldFormat (std::shared_ptr<Gate> g) : juce::AudioFormat ("Held", ".held"), gate (std::move (g)) {}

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
    std::shared_ptr<Gate> gate;
};

TEST (DestroyDuringAJob, GoesAtOnceAndTheJobEndsAlone)
{
    CalvetraProcessor staying;
    auto held = std::make_unique<CalvetraProcessor>();
    held->prepareToPlay (48000.0, 512);
    // The first response's job is over before a format is added.
    ASSERT_TRUE (testsupport::waitFor ([&] { return held->irLoader.isReady() && ! held->irLoader.isLoading(); }));
    const auto gate = std::make_shared<Gate>();
    held->irLoader.formats().registerFormat (new HeldFormat (gate), false);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("calvetra-held-" + juce::String (getpid()) + ".held");
    ASSERT_TRUE (file.replaceWithText ("in attesa"));
    held->irLoader.request (file.getFullPathName());
    ASSERT_TRUE (testsupport::waitFor ([&] { return gate->entered.load(); }));

    // Were the destructor to wait for the job, the gate would open only from here,
    // a minute on, and the check below would fail.
    std::atomic<bool> destroyed { false };
    std::thread watchdog ([&] {
        for (int k = 0; k < 600 && ! destroyed.load(); ++k)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! destroyed.load())
            gate->release();
    });
    held.reset();
    destroyed = true;
    EXPECT_FALSE (gate->left.load()) << "the destructor waited for the job";
    watchdog.join();
    gate->release();

    // The job comes out of the read and ends on what it holds.
    ASSERT_TRUE (testsupport::waitFor ([&] { return gate->left.load(); }));
    cv::workers::waitUntilIdle();
    EXPECT_EQ (cv::workers::runningThreads(), 3);
    file.deleteFile();
}
} // namespace
