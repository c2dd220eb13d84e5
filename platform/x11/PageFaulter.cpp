#include "platform/x11/PageFaulter.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::size_t Chunk = std::size_t(1) << 20;

} // namespace

PageFaulter::PageFaulter(void* begin, std::size_t length, int threads) {
    // Only whole pages: the partial ones at the ends are left to the filling thread.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t start = (first + page - 1) & ~(page - 1);
    const std::uintptr_t end = (first + length) & ~(page - 1);
    if (end <= start || threads <= 0)
        return;
    const std::uintptr_t stride = Chunk * std::uintptr_t(threads);
    for (int t = 0; t < threads; ++t) {
        try {
            // The helpers take chunks in turn from the start, the way the range is filled.
            FHelpers.emplace_back([=] {
                for (std::uintptr_t at = start + Chunk * std::uintptr_t(t); at < end; at += stride)
                    ::madvise(reinterpret_cast<void*>(at),
                              std::min<std::uintptr_t>(Chunk, end - at), MADV_POPULATE_WRITE);
            });
        } catch (const std::system_error&) {
            break; // fewer helpers, or none: the filling thread faults the rest itself
        }
    }
}

PageFaulter::~PageFaulter() {
    for (std::thread& helper : FHelpers)
        helper.join();
}
