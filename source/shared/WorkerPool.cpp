#include "shared/WorkerPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace cv
{
namespace workers
{
namespace
{
constexpr int kWorkers = 2;

void nameThisThread ([[maybe_unused]] const char* name)
{
#if defined(__linux__)
    pthread_setname_np (pthread_self(), name);
#endif
}
} // namespace

struct Pool
{
    struct Job
    {
        std::uint64_t queue;
        std::function<void()> run;
    };

    // Held across a start or a stop of the threads (a stop's joins included), so
    // that an instance made while the last one goes starts threads of its own
    // only once the old ones have ended. Taken before `lock`; no job takes it.
    std::mutex lifecycle;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    std::vector<std::uint64_t> busyQueues; // queues with a job running
    // The services and their serving, apart from the jobs' lock: a serve may post.
    std::mutex serviceLock;
    std::vector<Service*> services;
    int users = 0;
    bool stopping = false;
    std::uint64_t nextQueue = 1;
    std::vector<std::thread> threads;

    // The audio thread's side: a flag and a wake-up, at most one pending.
    std::atomic<bool> serviceSignalled { false };
    std::counting_semaphore<> serviceWake { 0 };
    std::atomic<bool> serviceStop { false };

    static Pool& get()
    {
        static Pool pool;
        return pool;
    }

    ~Pool()
    {
        // A host that unloads the module with instances still alive.
        const std::lock_guard<std::mutex> serial (lifecycle);
        std::unique_lock<std::mutex> held (lock);
        if (! threads.empty())
            stop (held);
    }

    void acquire()
    {
        const std::lock_guard<std::mutex> serial (lifecycle);
        std::unique_lock<std::mutex> held (lock);
        if (users++ == 0)
        {
            stopping = false;
            serviceStop.store (false);
            serviceSignalled.store (false);
            for (int k = 0; k < kWorkers; ++k)
                threads.emplace_back ([this] { workerLoop(); });
            threads.emplace_back ([this] { serviceLoop(); });
        }
    }

    void release()
    {
        const std::lock_guard<std::mutex> serial (lifecycle);
        std::unique_lock<std::mutex> held (lock);
        if (--users == 0)
            stop (held);
    }

    // Ends the threads: the jobs running finish, the queued ones are dropped.
    void stop (std::unique_lock<std::mutex>& held)
    {
        stopping = true;
        std::deque<Job> dropped;
        dropped.swap (jobs);
        std::vector<std::thread> ending;
        ending.swap (threads);
        held.unlock();
        changed.notify_all();
        serviceStop.store (true);
        serviceWake.release();
        dropped.clear(); // a job's captures may release what they hold
        for (auto& t : ending)
        {
            // The last user gone inside a job of the pool: that thread ends by itself.
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        }
        held.lock();
    }

    void workerLoop()
    {
        nameThisThread ("Calvetra worker");
        std::unique_lock<std::mutex> held (lock);
        for (;;)
        {
            auto next = jobs.end();
            changed.wait (held, [&] {
                if (stopping)
                    return true;
                next = std::find_if (jobs.begin(), jobs.end(), [&] (const Job& j) {
                    return j.queue == 0 || std::find (busyQueues.begin(), busyQueues.end(), j.queue) == busyQueues.end();
                });
                return next != jobs.end();
            });
            if (stopping)
                return;
            Job job = std::move (*next);
            jobs.erase (next);
            busyQueues.push_back (job.queue);
            held.unlock();
            job.run();
            job.run = nullptr; // its captures go before the queue is free again
            held.lock();
            busyQueues.erase (std::find (busyQueues.begin(), busyQueues.end(), job.queue));
            changed.notify_all();
        }
    }

    void serviceLoop()
    {
        nameThisThread ("Calvetra service");
        for (;;)
        {
            serviceWake.acquire();
            serviceSignalled.store (false);
            if (serviceStop.load())
                return;
            {
                // Held while serving: a service is not destroyed meanwhile.
                const std::lock_guard<std::mutex> held (serviceLock);
                for (size_t k = 0; k < services.size(); ++k)
                    if (services[k]->asked.exchange (false))
                        services[k]->serveFn();
            }
            changed.notify_all();
        }
    }

    void signalService() noexcept
    {
        if (! serviceSignalled.exchange (true))
            serviceWake.release();
    }
};

Use::Use() { Pool::get().acquire(); }
Use::~Use() { Pool::get().release(); }

Queue::Queue()
{
    auto& pool = Pool::get();
    const std::lock_guard<std::mutex> held (pool.lock);
    id = pool.nextQueue++;
}

Queue::~Queue() { dropPending(); }

void Queue::post (std::function<void()> job)
{
    auto& pool = Pool::get();
    {
        const std::lock_guard<std::mutex> held (pool.lock);
        if (pool.stopping)
            return;
        pool.jobs.push_back ({ id, std::move (job) });
    }
    pool.changed.notify_all();
}

void Queue::dropPending()
{
    auto& pool = Pool::get();
    std::deque<Pool::Job> dropped;
    {
        const std::lock_guard<std::mutex> held (pool.lock);
        for (auto it = pool.jobs.begin(); it != pool.jobs.end();)
        {
            if (it->queue == id)
            {
                dropped.push_back (std::move (*it));
                it = pool.jobs.erase (it);
            }
            else
                ++it;
        }
    }
    pool.changed.notify_all();
    // The captures go here, outside the lock.
}

Service::Service (std::function<void()> serve) : serveFn (std::move (serve))
{
    auto& pool = Pool::get();
    const std::lock_guard<std::mutex> held (pool.serviceLock);
    pool.services.push_back (this);
}

Service::~Service()
{
    auto& pool = Pool::get();
    const std::lock_guard<std::mutex> held (pool.serviceLock); // a serve in progress holds it
    pool.services.erase (std::find (pool.services.begin(), pool.services.end(), this));
}

void Service::nudge() noexcept
{
    asked.store (true);
    Pool::get().signalService();
}

void discard (std::function<void()> job)
{
    auto& pool = Pool::get();
    {
        const std::lock_guard<std::mutex> held (pool.lock);
        if (pool.stopping || pool.users == 0)
            return;
        pool.jobs.push_back ({ 0, std::move (job) }); // queue 0: nobody's, each job on its own
    }
    pool.changed.notify_all();
}

int runningThreads()
{
    auto& pool = Pool::get();
    const std::lock_guard<std::mutex> held (pool.lock);
    return (int) pool.threads.size();
}

void waitUntilIdle()
{
    auto& pool = Pool::get();
    for (;;)
    {
        bool asked = false;
        {
            const std::lock_guard<std::mutex> served (pool.serviceLock); // no serve in progress
            asked = std::any_of (pool.services.begin(), pool.services.end(), [] (Service* s) { return s->asked.load(); });
        }
        std::unique_lock<std::mutex> held (pool.lock);
        if (pool.jobs.empty() && pool.busyQueues.empty() && ! asked)
            return;
        pool.changed.wait_for (held, std::chrono::milliseconds (5));
    }
}
} // namespace workers
} // namespace cv
