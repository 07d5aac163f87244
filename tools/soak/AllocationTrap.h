#pragma once

#include <cstddef>

// Counts heap allocations made by one thread while it is armed: the global
// operator new family, and in builds without a sanitizer also malloc, calloc,
// realloc and the aligned forms (JUCE's HeapBlock allocates with malloc).
// Under ASan or TSan the sanitizer owns malloc, so only operator new is counted.
namespace soak
{
struct AllocationTrap
{
    // Arms the calling thread; count() gives its allocations since then.
    AllocationTrap() noexcept;
    ~AllocationTrap();
    std::size_t count() const noexcept;
    // Memory given back by the thread since then (free and operator delete).
    std::size_t releaseCount() const noexcept;

    AllocationTrap (const AllocationTrap&) = delete;
    AllocationTrap& operator= (const AllocationTrap&) = delete;

    // Whether malloc and friends are counted in this build.
    static bool countsMalloc() noexcept;

private:
    std::size_t start;
    std::size_t startReleases;
};
} // namespace soak
