// The memory file the program hands to the clipboard keeper, and the two formats the keeper
// makes of the pixels it finds there.

#include "platform/keeper/KeeperPayload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPixelRows pixels;
    if (!ParseKeeperPayload(data, size, pixels))
        return 0;
    // The pixels fill the bytes after the header exactly.
    const size_t bytes = size_t(pixels.Width) * pixels.Height * 4;
    if (pixels.Stride != size_t(pixels.Width) * 4 || pixels.Data < data ||
        pixels.Data + bytes != data + size)
        std::abort();
    // Both files are made whole from them, as a paste asks the keeper.
    const auto bitmap = EncodeBitmapFile(pixels);
    const auto png = EncodePngFile(pixels);
    if (bitmap->Size != BitmapFileSize(pixels.Width, pixels.Height) ||
        std::memcmp(bitmap->Data(), "BM", 2) != 0 || png->Size < 8 ||
        std::memcmp(png->Data(), "\x89PNG\r\n\x1a\n", 8) != 0)
        std::abort();
    return 0;
}
