#pragma once
#include <atomic>
#include <cstddef>

// Counts heap allocations made by the calling thread while a scope is armed.
// The global operator new of the test executable is replaced to feed it.
namespace testsupport
{
struct AllocationCounter
{
    static std::size_t allocationsOnThisThread() noexcept;

    // Arms counting for this thread; count() gives the allocations since construction.
    struct Scope
    {
        Scope() noexcept;
        ~Scope();
        std::size_t count() const noexcept;
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        std::size_t start;
    };
};
} // namespace testsupport
