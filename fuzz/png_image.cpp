// PNG pictures loaded as the program loads its data files and form pictures.

#include "fuzz/OffscreenApplication.h"
#include "platform/ui/PngImage.h"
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
    TPngImage png;
    try {
        png.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    // Every row the units may walk, and the picture as drawing shows it.
    for (int y = 0; y < png.Height(); ++y) {
        volatile uint8_t sink = png.Scanline(y)[png.Width() * png.BytesPerPixel() - 1];
        if (png.HasAlpha())
            sink = png.AlphaScanline(y)[png.Width() - 1];
        (void)sink;
    }
    (void)png.Image();
    return 0;
}
