// Faulting in a range's pages ahead of the thread that fills it, checked by what the kernel
// reports resident and by the bytes already there.

#include "platform/x11/PageFaulter.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// A fresh anonymous mapping: no page is resident until it is touched.
class Mapping {
public:
    explicit Mapping(std::size_t pages)
        : FPage(std::size_t(::sysconf(_SC_PAGESIZE))), FLength(pages * FPage) {
        void* base =
            ::mmap(nullptr, FLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FBase = base == MAP_FAILED ? nullptr : static_cast<unsigned char*>(base);
    }
    ~Mapping() {
        if (FBase)
            ::munmap(FBase, FLength);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    unsigned char* Page(std::size_t index) const { return FBase + index * FPage; }
    std::size_t PageSize() const { return FPage; }
    std::vector<bool> Resident() const {
        std::vector<unsigned char> flags(FLength / FPage);
        std::vector<bool> resident(flags.size());
        if (::mincore(FBase, FLength, flags.data()) == 0)
            for (std::size_t i = 0; i < flags.size(); ++i)
                resident[i] = flags[i] & 1;
        return resident;
    }

private:
    std::size_t FPage, FLength;
    unsigned char* FBase;
};

} // namespace

// 600 pages: several chunks of a MiB for each of three helpers. The range starts and ends
// inside a page; those two pages are the filler's.
TEST(PageFaulterTest, WholePagesOfTheRangeBecomeResident_PartialEndPagesAreLeft) {
    constexpr std::size_t Pages = 600;
    Mapping mapping(Pages);
    ASSERT_NE(mapping.Page(0), nullptr);
    const std::size_t half = mapping.PageSize() / 2;
    { const PageFaulter faulter(mapping.Page(1) + half, (Pages - 3) * mapping.PageSize(), 3); }
    const std::vector<bool> resident = mapping.Resident();
    for (std::size_t i = 0; i < Pages; ++i)
        EXPECT_EQ(resident[i], i >= 2 && i < Pages - 2) << "page " << i;
}

TEST(PageFaulterTest, BytesAlreadyWrittenStay) {
    constexpr std::size_t Pages = 300;
    Mapping mapping(Pages);
    ASSERT_NE(mapping.Page(0), nullptr);
    const std::size_t written[] = {0, 1, 150, 256, Pages - 1};
    for (const std::size_t page : written)
        mapping.Page(page)[7] = static_cast<unsigned char>(page + 1);
    { const PageFaulter faulter(mapping.Page(0), Pages * mapping.PageSize(), 2); }
    for (std::size_t page = 0; page < Pages; ++page) {
        const bool wasWritten =
            std::find(std::begin(written), std::end(written), page) != std::end(written);
        EXPECT_EQ(mapping.Page(page)[7], wasWritten ? static_cast<unsigned char>(page + 1) : 0)
            << "page " << page;
    }
}
