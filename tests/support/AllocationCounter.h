#pragma once
// Replaces the global allocation functions so that heap allocations can be
// counted. Include it in exactly one source file of an executable.
#include <atomic>
#include <cstdlib>
#include <new>

namespace testsupport {
// Every allocation of the process, on any thread.
inline std::atomic<long> allocations{0};
// The allocations of the calling thread only.
inline thread_local long threadAllocations = 0;
} // namespace testsupport

// These replacements hand out malloc memory, so freeing it is the match;
// GCC cannot see that once it inlines both sides.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    ++testsupport::allocations;
    ++testsupport::threadAllocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    ++testsupport::allocations;
    ++testsupport::threadAllocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#pragma GCC diagnostic pop
