// The memory file the program hands to the clipboard keeper.

#include "platform/keeper/KeeperPayload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Payload png, bitmap;
    if (!ParseKeeperPayload(data, size, png, bitmap))
        return 0;
    // Both images lie within the bytes given, and are served whole.
    const uint8_t* end = data + size;
    if (png.Data < data || png.Data + png.Size > end || bitmap.Data < data ||
        bitmap.Data + bitmap.Size > end)
        std::abort();
    volatile uint8_t sink = 0;
    if (png.Size)
        sink = png.Data[png.Size - 1];
    if (bitmap.Size)
        sink = bitmap.Data[bitmap.Size - 1];
    (void)sink;
    return 0;
}
