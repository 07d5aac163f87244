#include "ir/RealFft.h"

#include <fftw3.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace cv
{
namespace
{
// 64 bytes: a cache line, and more than any SIMD width FFTW uses.
constexpr std::size_t kAlignment = 64;

// FFTW's planner is not thread-safe; execution is.
std::mutex& plannerLock()
{
    static std::mutex m;
    return m;
}

bool isPowerOfTwo (int n) { return n > 0 && (n & (n - 1)) == 0; }

// The plans of every size used so far, shared by all instances. FFTW is linked
// into the bundle, so when the host unloads the bundle its planner's own memory
// must go too: the cache destroys its plans, then lets FFTW free the rest.
struct PlanCache
{
    std::map<int, std::unique_ptr<RealFft>> plans;

    ~PlanCache()
    {
        plans.clear();
        fftwf_cleanup();
    }
};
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
}

const RealFft& RealFft::forSize (int size)
{
    if (! isPowerOfTwo (size) || size < 4 || size > (1 << 20))
        throw std::invalid_argument ("RealFft size");

    const std::lock_guard<std::mutex> lock (plannerLock());
    static PlanCache cache;
    auto& slot = cache.plans[size];
    if (slot == nullptr)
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
        slot = std::make_unique<RealFft> (size, f, i);
    }
    return *slot;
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
