#pragma once

// The background threads of the whole process, shared by every instance: two
// workers for jobs (response loading, convolution building) and one service
// thread for what the audio thread asks for (it may neither lock nor allocate,
// so it only raises a flag). However many instances a session holds, these
// three are all. The threads start with the first user and stop with the last
// one (which waits for the jobs running then; queued ones are dropped). Plain C++.

#include <atomic>
#include <cstdint>
#include <functional>

namespace cv
{
namespace workers
{
// While one exists, the threads run.
class Use
{
public:
    Use();
    ~Use();
    Use (const Use&) = delete;
    Use& operator= (const Use&) = delete;
};

// Jobs of one queue run one after another, in the order posted, on one of the
// workers; jobs of different queues run side by side. A job must own (or hold
// shared) everything it touches: the queue's owner may go while it runs.
class Queue
{
public:
    Queue();
    // Drops the jobs not yet started; never waits for a running one.
    ~Queue();

    // Any thread but the audio thread (it allocates and locks).
    void post (std::function<void()> job);
    // Drops the jobs not yet started.
    void dropPending();

    Queue (const Queue&) = delete;
    Queue& operator= (const Queue&) = delete;

private:
    Use use;
    std::uint64_t id;
};

// Work the audio thread asks for: nudge() raises a flag without locking,
// allocating or waiting, and the service thread then calls serve (soon, once
// for any number of nudges meanwhile).
class Service
{
public:
    explicit Service (std::function<void()> serve);
    // Waits for a serve in progress, so the owner may then destroy what it uses.
    ~Service();

    void nudge() noexcept;

    Service (const Service&) = delete;
    Service& operator= (const Service&) = delete;

private:
    friend struct Pool;
    friend void waitUntilIdle();
    Use use;
    std::function<void()> serveFn;
    std::atomic<bool> asked { false };
};

// Runs job soon on a worker, for work nobody waits for (returning memory to
// the system after its owner has gone). Only while a user exists; dropped,
// its captures destroyed on the spot, when the last user goes first.
void discard (std::function<void()> job);

// Threads of the pool running now (0 when no user exists).
int runningThreads();
// Waits until no job is queued or running and no service is asked for. For tests.
void waitUntilIdle();
} // namespace workers
} // namespace cv
