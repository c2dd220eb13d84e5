// The shaped window's RgnData value as a form resource hands it over (N, then the region
// block), read into the skin control, then given to its form as the window's shape.

#include "controls/BitmapForm.h"
#include "fuzz/OffscreenApplication.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Regions.h"
#include "platform/ui/Streams.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
TForm* Form = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartOffscreenApplication(argc, argv);
    Form = new TForm(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBitmapForm control(nullptr);
    control.SetParent(Form);
    try {
        control.ReadBinaryProperty(
            QStringLiteral("RgnData"),
            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const Exception&) {
        control.SetParent(nullptr);
        return 0;
    }
    control.UpdateRegion();
    control.SetParent(nullptr);

    // The block on its own, in a buffer of exactly its size, as the region reader takes it.
    if (size > 4) {
        const std::vector<uint8_t> block(data + 4, data + size);
        if (HRGN region = ExtCreateRegion(nullptr, uint32_t(block.size()),
                                          reinterpret_cast<const RGNDATA*>(block.data()))) {
            std::vector<uint8_t> out(GetRegionData(region, 0, nullptr));
            GetRegionData(region, uint32_t(out.size()), reinterpret_cast<RGNDATA*>(out.data()));
            DeleteObject(region);
        }
    }
    return 0;
}
