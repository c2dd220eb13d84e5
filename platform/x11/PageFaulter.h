#pragma once
// Faults in the pages of a memory range on helper threads while another thread fills it,
// leaving whatever the range holds as it is. Each new page costs the kernel a fault and a
// page of zeros; spread over other processors, that work is mostly done by the time the
// filling thread gets there. Only a hint: where the kernel cannot do it, nothing happens.

#include <cstddef>
#include <thread>
#include <vector>

class PageFaulter {
public:
    PageFaulter(void* begin, std::size_t length, int threads);
    // Waits for the helpers.
    ~PageFaulter();
    PageFaulter(const PageFaulter&) = delete;
    PageFaulter& operator=(const PageFaulter&) = delete;

private:
    std::vector<std::thread> FHelpers;
};
