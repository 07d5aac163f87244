#pragma once

// A pair of delay lines made and freed away from the audio thread, for a
// machine that needs lines of its own only while it is chosen (DUAL's line B).
// The audio thread asks (want), takes what arrived (take) and hands lines back
// (giveBack) without locking, allocating or waiting; another thread does the
// making and freeing in serve(), when the waker set by the owner calls it up.
// Without a waker nobody serves: the machine then gets its lines in prepare.
// Plain C++.

#include "engine/EngineCore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace cv
{
struct LinePair
{
    std::vector<float> left, right; // each as long as asked, zeros when made
};

class LineSupply
{
public:
    using Waker = void (*) (void* context) noexcept;

    LineSupply() = default;
    ~LineSupply()
    {
        delete incoming.exchange (nullptr);
        for (auto& slot : returned)
            delete slot.exchange (nullptr);
    }
    LineSupply (const LineSupply&) = delete;
    LineSupply& operator= (const LineSupply&) = delete;

    // Before the audio thread runs: from now on the lines come through serve().
    void setWaker (Waker w, void* context) noexcept
    {
        waker = w;
        wakerContext = context;
    }
    bool suppliesLater() const noexcept { return waker != nullptr; }

    // Audio thread: lines of this many samples are wanted (0: no longer).
    void want (std::int32_t size) noexcept
    {
        wanted.store (size, std::memory_order_release);
        if (size > 0)
            wake();
    }
    // Any thread: a pair has come and waits to be taken.
    bool hasArrived() const noexcept { return incoming.load (std::memory_order_acquire) != nullptr; }
    // Audio thread: a pair that arrived, or null.
    LinePair* take() noexcept
    {
        if (incoming.load (std::memory_order_relaxed) == nullptr)
            return nullptr;
        return incoming.exchange (nullptr, std::memory_order_acq_rel);
    }
    // Audio thread: a pair to be freed elsewhere; false (the caller keeps it
    // and tries again later) while every slot is taken.
    bool giveBack (LinePair* pair) noexcept
    {
        for (auto& slot : returned)
        {
            LinePair* none = nullptr;
            if (slot.compare_exchange_strong (none, pair, std::memory_order_acq_rel))
            {
                wake();
                return true;
            }
        }
        return false;
    }

    // The serving thread (one at a time): frees what came back, then makes the
    // pair wanted when none waits. A pair that cannot be made is asked for again
    // with the next want.
    void serve() noexcept
    {
        for (auto& slot : returned)
            delete slot.exchange (nullptr, std::memory_order_acq_rel);
        const std::int32_t size = wanted.load (std::memory_order_acquire);
        if (size <= 0 || incoming.load (std::memory_order_acquire) != nullptr)
            return;
        try
        {
            auto made = std::make_unique<LinePair>();
            assignSilence (made->left, size);
            assignSilence (made->right, size);
            LinePair* none = nullptr;
            if (incoming.compare_exchange_strong (none, made.get(), std::memory_order_acq_rel))
                made.release();
        }
        catch (const std::bad_alloc&)
        {
        }
    }

private:
    void wake() noexcept
    {
        if (waker != nullptr)
            waker (wakerContext);
    }

    Waker waker = nullptr;
    void* wakerContext = nullptr;
    std::atomic<std::int32_t> wanted { 0 };
    std::atomic<LinePair*> incoming { nullptr };
    std::array<std::atomic<LinePair*>, 4> returned {};
};
} // namespace cv
