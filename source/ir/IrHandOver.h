#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <thread>

namespace cv
{
// One slot that carries a prepared response from the loading thread to the
// audio thread. juce::dsp::Convolution's loading call shares unguarded state
// with its process call (a pending-command slot and a single-producer queue),
// so it must come from the audio thread; the slot gets the response there
// without a lock and without the audio thread allocating or freeing memory.
class IrHandOver
{
public:
    // Loading thread. Replaces a response that the audio thread has not taken
    // yet (freeing it here); waits only while the audio thread is taking one.
    void post (juce::AudioBuffer<float>&& response, double responseRate)
    {
        for (;;)
        {
            int seen = state.load();
            if ((seen == empty || seen == full) && state.compare_exchange_weak (seen, writing))
                break;
            std::this_thread::yield();
        }
        buffer = std::move (response);
        rate = responseRate;
        state.store (full);
    }

    // Audio thread. When a response is waiting, calls use (buffer, rate) and
    // returns true; use is expected to move the buffer out. Never waits.
    template <typename Use>
    bool take (Use&& use)
    {
        int expected = full;
        if (! state.compare_exchange_strong (expected, taking))
            return false;
        use (buffer, rate);
        state.store (empty);
        return true;
    }

    // Any thread: whether a posted response is still waiting.
    bool pending() const noexcept { return state.load() == full; }

private:
    enum : int { empty, writing, full, taking };
    std::atomic<int> state { empty };
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
};
} // namespace cv
