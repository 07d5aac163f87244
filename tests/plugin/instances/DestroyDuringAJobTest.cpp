// An instance destroyed while its response job is held in a read (a stalled
// network drive) goes at once: the job keeps what it uses and, once the read
// returns, ends without touching the instance (the sanitizer tree sees any
// access to it). Another instance stays, so the process's threads stay too.

#include "plugin/ProcessorRig.h"
#include "shared/WorkerPool.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace plugintest;

namespace
{
TEST (DestroyDuringAJob, GoesAtOnceAndTheJobEndsAlone)
{
    CalvetraProcessor staying;
    auto held = std::make_unique<CalvetraProcessor>();
    held->prepareToPlay (48000.0, 512);
    // The first response's job is over before a format is added.
    ASSERT_TRUE (testsupport::waitFor ([&] { return held->irLoader.isReady() && ! held->irLoader.isLoading(); }));
    // Files named *.held: the reader waits at the gate, then reads nothing.
    const auto gate = std::make_shared<ReadGate>();
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("calvetra-held-" + juce::String (getpid()) + ".held");
    ASSERT_TRUE (writeStallingFile (*held, gate, "Held", file));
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
