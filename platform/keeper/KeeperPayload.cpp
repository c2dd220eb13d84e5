#include "platform/keeper/KeeperPayload.h"
#include "platform/keeper/ClipboardKeeper.h"

#include <cstring>

bool ParseKeeperPayload(const uint8_t* data, size_t size, Payload& png, Payload& bitmap) {
    if (size < sizeof(TClipboardKeeperHeader))
        return false;
    TClipboardKeeperHeader header;
    std::memcpy(&header, data, sizeof header);
    const size_t body = size - sizeof header;
    if (std::memcmp(header.Magic, ClipboardKeeperMagic, sizeof header.Magic) != 0 ||
        header.PngSize > body || header.BitmapSize != body - header.PngSize)
        return false;
    const uint8_t* bytes = data + sizeof header;
    png = {bytes, size_t(header.PngSize)};
    bitmap = {bytes + header.PngSize, size_t(header.BitmapSize)};
    return true;
}
