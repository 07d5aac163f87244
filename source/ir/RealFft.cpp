#include "ir/RealFft.h"

#include <fftw3.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace cv
{
namespace
{
// 64 bytes: a cache line, and more than any SIMD width FFTW uses.
constexpr std::size_t kAlignment = 64;

// FFTW's planner is not thread-safe; execution is. Never destroyed: plans
// may be made and dropped while the process's static objects go away. Made in
// the bundle's own static storage, so that unloading the bundle leaves nothing
// behind on the heap.
std::mutex& plannerLock()
{
    alignas (std::mutex) static unsigned char storage[sizeof (std::mutex)];
    static auto* m = new (storage) std::mutex;
    return *m;
}

bool isPowerOfTwo (int n) { return n > 0 && (n & (n - 1)) == 0; }

// Plans alive, and whether the cache below is gone; both under the planner
// lock. Plain values, so they stay readable during the process's exit.
int livePlans = 0;
bool cacheGone = false;

// Plans made after the cache went (a convolver still building at exit) are
// kept here, never destroyed: nothing may clean FFTW up under them.
std::vector<std::shared_ptr<const RealFft>>& latePlans()
{
    static auto* late = new std::vector<std::shared_ptr<const RealFft>>;
    return *late;
}

// FFTW's own memory may only go once no plan is left.
void cleanUpWhenUnused()
{
    if (cacheGone && livePlans == 0)
        fftwf_cleanup();
}

// The plans of every size used so far, shared by all instances. FFTW is linked
// into the bundle, so when the host unloads the bundle its planner's own memory
// must go too. Convolvers hold their plans themselves: one that outlives the
// cache (a static processor destroyed after it) keeps its plans, and FFTW is
// cleaned up when the last plan goes.
struct PlanCache
{
    std::map<int, std::shared_ptr<const RealFft>> plans;

    ~PlanCache()
    {
        std::map<int, std::shared_ptr<const RealFft>> dropped;
        {
            const std::lock_guard<std::mutex> lock (plannerLock());
            dropped.swap (plans);
            cacheGone = true;
        }
        dropped.clear(); // each plan takes the lock as it goes
        const std::lock_guard<std::mutex> lock (plannerLock());
        cleanUpWhenUnused();
    }
};

PlanCache& cache()
{
    static PlanCache c;
    return c;
}

// Makes the two plans of one size. Under the planner lock.
std::shared_ptr<const RealFft> makePlans (int size)
{
    // Planned on scratch arrays of the alignment every user's arrays have.
    // FFTW_ESTIMATE: planning in well under a millisecond; measured plans
    // were at most a quarter faster here and took up to a second per size.
    AlignedFloats time (static_cast<std::size_t> (size));
    AlignedFloats spectrum (static_cast<std::size_t> (size + 2));
    auto* complex = reinterpret_cast<fftwf_complex*> (spectrum.data());
    fftwf_plan f = fftwf_plan_dft_r2c_1d (size, time.data(), complex, FFTW_ESTIMATE);
    fftwf_plan i = fftwf_plan_dft_c2r_1d (size, complex, time.data(), FFTW_ESTIMATE);
    if (f == nullptr || i == nullptr)
        throw std::bad_alloc();
    ++livePlans;
    return std::make_shared<const RealFft> (size, f, i);
}
} // namespace

AlignedFloats::AlignedFloats (std::size_t n) : count (n)
{
    if (n == 0)
        return;
    const std::size_t bytes = (n * sizeof (float) + kAlignment - 1) / kAlignment * kAlignment;
    storage.reset (static_cast<float*> (::operator new (bytes, std::align_val_t { kAlignment })));
    clear();
}

void AlignedFloats::clear() noexcept
{
    if (count > 0)
        std::memset (storage.get(), 0, count * sizeof (float));
}

void AlignedFloats::Free::operator() (float* p) const noexcept
{
    ::operator delete (p, std::align_val_t { kAlignment });
}

RealFft::RealFft (int size, void* forward, void* inverse) noexcept
    : length (size), forwardPlan (forward), inversePlan (inverse)
{
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    --livePlans;
    cleanUpWhenUnused();
}

std::shared_ptr<const RealFft> RealFft::shared (int size)
{
    if (! isPowerOfTwo (size) || size < 4 || size > (1 << 20))
        throw std::invalid_argument ("RealFft size");

    auto& plans = cache(); // constructed before the lock is taken, destroyed after
    const std::lock_guard<std::mutex> lock (plannerLock());
    if (cacheGone)
        return makePlans (size);
    auto& slot = plans.plans[size];
    if (slot == nullptr)
        slot = makePlans (size);
    return slot;
}

const RealFft& RealFft::forSize (int size)
{
    auto plan = shared (size);
    const auto& kept = *plan;
    const std::lock_guard<std::mutex> lock (plannerLock());
    if (cacheGone)
        latePlans().push_back (std::move (plan));
    return kept;
}

void RealFft::forward (float* time, float* spectrum) const noexcept
{
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), time, reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (spectrum), time);
}
} // namespace cv
