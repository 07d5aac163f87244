/*
 * Counts heap calls by standing in for the global allocation functions and passing each request on
 * to the real allocator. The wrappers add to per-thread counters while that thread is armed, and a
 * trap reports the difference between the counters now and at its construction. Depending on the
 * build, the count is taken either in the malloc family or in operator new and delete, so one
 * request is not counted twice. Arming is a single flag per thread: use one trap at a time, and
 * create, read and destroy it on the same thread.
 */
#include "AllocationTrap.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define SOAK_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Clang's test sits in a nested #if because a preprocessor without __has_feature could not parse
  // the call in the same expression.
  #define SOAK_SANITIZED 1
 #endif
#endif

namespace
{
// Plain thread-locals in the executable: static TLS, so reading them inside
// malloc never allocates.
thread_local bool armed = false;
// These counters are not reset; each trap subtracts its own starting values.
thread_local std::size_t allocations = 0;
thread_local std::size_t releases = 0;

inline void note() noexcept
{
    if (armed)
        ++allocations;
}

// Freeing null gives nothing back, so it is not a release.
[[maybe_unused]] inline void noteFree (void* p) noexcept
{
    if (armed && p != nullptr)
        ++releases;
}
} // namespace

#if ! defined(SOAK_SANITIZED) && defined(__GLIBC__)
// glibc's own entry points, so malloc can be wrapped without dlsym.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

// Has to forward to the __libc_ name: calling malloc from here would recurse without end.
void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}
void* calloc (std::size_t n, std::size_t size)
{
    note();
    return __libc_calloc (n, size);
}
// Counts as one allocation and no release, even when the block stays where it is.
void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}
void free (void* p)
{
    noteFree (p);
    __libc_free (p);
}
void* memalign (std::size_t align, std::size_t size)
{
    note();
    return __libc_memalign (align, size);
}
void* aligned_alloc (std::size_t align, std::size_t size)
{
    note();
    return __libc_memalign (align, size);
}
// Reports failure through its return value and leaves *out untouched in that case.
int posix_memalign (void** out, std::size_t align, std::size_t size)
{
    note();
    void* p = __libc_memalign (align, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
 #define SOAK_COUNTS_MALLOC 1
#endif

// With malloc counted, the malloc inside operator new does the counting.
#ifdef SOAK_COUNTS_MALLOC
 #define SOAK_NEW_NOTE()
 #define SOAK_DELETE_NOTE(p)
#else
 // Without the malloc wrappers the operators must count for themselves.
 #define SOAK_NEW_NOTE() note()
 #define SOAK_DELETE_NOTE(p) noteFree (p)
#endif

namespace
{
void* newAlloc (std::size_t size)
{
    SOAK_NEW_NOTE();
    // malloc (0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* newAlignedAlloc (std::size_t size, std::align_val_t align)
{
    SOAK_NEW_NOTE();
    const auto a = static_cast<std::size_t> (align);
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become (100
    // + 63) / 64 * 64 = 128. A size of 0 stays 0 here and becomes one full alignment unit below.
    size = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc (a, size == 0 ? a : size))
        return p;
    throw std::bad_alloc();
}

// Serves the plain, sized and aligned deletes alike, since both allocation helpers return memory
// that free accepts.
void deleteFree (void* p) noexcept
{
    SOAK_DELETE_NOTE (p);
    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return newAlloc (size); }
void* operator new[] (std::size_t size) { return newAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program, so failure becomes null
    // here.
    try { return newAlloc (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return newAlloc (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return newAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return newAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { deleteFree (p); }
void operator delete[] (void* p) noexcept { deleteFree (p); }
void operator delete (void* p, std::size_t) noexcept { deleteFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { deleteFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { deleteFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { deleteFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { deleteFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { deleteFree (p); }

namespace soak
{
// Both starting values are taken before the thread is armed.
AllocationTrap::AllocationTrap() noexcept : start (allocations), startReleases (releases) { armed = true; }
AllocationTrap::~AllocationTrap() { armed = false; }
std::size_t AllocationTrap::count() const noexcept { return allocations - start; }
std::size_t AllocationTrap::releaseCount() const noexcept { return releases - startReleases; }

bool AllocationTrap::countsMalloc() noexcept
{
#ifdef SOAK_COUNTS_MALLOC
    return true;
#else
    return false;
#endif
}
} // namespace soak
