/*
 * Replaces the global operator new and delete so that allocations made through new are counted per
 * thread. The two allocating helpers raise a thread-local counter and then take memory from the C
 * allocator, which is why the delete forms below can all end in free. A Scope remembers the
 * counter at its construction and count() subtracts that from the present value, so scopes can
 * nest without disturbing each other.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t threadAllocations = 0;

void* countedAlloc (std::size_t size)
{
    ++threadAllocations;
    // malloc (0) may return null, which would be taken for exhausted memory, while new must give a
    // valid pointer for size zero.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
{
    ++threadAllocations;
    auto a = static_cast<std::size_t> (align);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at 16 become 35
    // / 16 * 16 = 32. Zero stays zero and is replaced by one alignment unit below.
    size = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc (a, size == 0 ? a : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // This form reports failure as null, so the exception must not leave it. A failed attempt has
    // been counted all the same.
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace testsupport
{
std::size_t AllocationCounter::allocationsOnThisThread() noexcept { return threadAllocations; }

AllocationCounter::Scope::Scope() noexcept : start (threadAllocations) {}
AllocationCounter::Scope::~Scope() = default;
// Reads the counter of the calling thread, so it has to be called on the thread that built the
// scope.
std::size_t AllocationCounter::Scope::count() const noexcept { return threadAllocations - start; }
} // namespace testsupport
