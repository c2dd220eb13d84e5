/*
 * Holds the one desktop the program uses and makes images for screen-sized pixels. The first
 * CurrentDesktop() asks the backend for a desktop unless SetDesktop has put one there, and
 * ScreenOrigin goes through it too. NewScreenImage hands its mapping to the QImage, which calls
 * Unmap when the last image sharing the pixels goes.
 */
#include "platform/ui/Desktop.h"

#include "platform/ui/Backend.h"

#include <cstdint>
#include <sys/mman.h>

namespace {

constexpr std::size_t LargePage = std::size_t(2) << 20;

struct Mapping {
    void* Base;
    std::size_t Length;
};

void Unmap(void* info) {
    auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->Base, mapping->Length);
    delete mapping;
}

std::unique_ptr<Desktop>& Installed() {
    static std::unique_ptr<Desktop> desktop;
    return desktop;
}

} // namespace

Desktop& CurrentDesktop() {
    auto& desktop = Installed();
    if (!desktop)
        desktop = CurrentBackend().CreateDesktop();
    return *desktop;
}

// Destroys the desktop held before, so references taken from CurrentDesktop() end here. After a
// null, the next CurrentDesktop() asks the backend again.
void SetDesktop(std::unique_ptr<Desktop> desktop) {
    Installed() = std::move(desktop);
}

TPoint ScreenOrigin() {
    return CurrentDesktop().PrimaryOrigin();
}

QImage NewScreenImage(int width, int height) {
    if (width <= 0 || height <= 0)
        return {};
    const qsizetype stride = qsizetype(width) * 4;
    const std::size_t bytes = std::size_t(stride) * std::size_t(height);
    // Mapped one large page over, so that the pixels can start on a large page's boundary.
    const std::size_t length = bytes + LargePage;
    void* base =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return QImage(width, height, QImage::Format_RGB32);
    // Rounds up to a multiple of 2 MiB: 0x7f0000301000 becomes 0x7f0000400000. The shift is less
    // than LargePage, so the pixels still end inside the mapping.
    const auto aligned =
        (reinterpret_cast<std::uintptr_t>(base) + LargePage - 1) & ~(LargePage - 1);
    auto* pixels = reinterpret_cast<uchar*>(aligned);
    // Only advice: without large pages the image works all the same.
    ::madvise(pixels, bytes, MADV_HUGEPAGE);
    return QImage(pixels, width, height, stride, QImage::Format_RGB32, Unmap,
                  new Mapping{base, length});
}
