/*
 * Replaces the global operator new and delete with malloc and free, plus a countdown for each
 * thread that makes one chosen allocation throw.
 */
#include "tests/platform/mci/AllocationFailure.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int allocationsBeforeFailure = -1;
} // namespace

void FailAllocationAfter(int successful) {
    allocationsBeforeFailure = successful;
}

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure == 0) {
        // Disarmed before the throw, so that handling the exception can allocate again.
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    // A zero-byte request must still yield a non-null pointer.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
