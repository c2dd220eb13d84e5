// Bitmap pictures (BMP, JPEG and whatever else the image reader takes) loaded as the program
// loads its palette file and the tool bars' skins.

#include "fuzz/OffscreenApplication.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Streams.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    TBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    // Drawn onto a canvas as the forms do.
    TBitmap target;
    target.SetSize(16, 16);
    target.Canvas().Draw(-1, -1, bitmap);
    return 0;
}
