/*
 * Checks a header and the pixels behind it, then encodes those pixels as PNG or BMP on demand.
 * Parsing copies no pixels: the TPixelRows it fills points into the caller's bytes, and
 * TKeeperFiles encodes from them later, so they must outlive it. Parsing reads the header alone,
 * so success does not mean the pixels are written; WaitUntilFilled answers that separately.
 */
#include "platform/keeper/KeeperPayload.h"
#include "platform/keeper/ClipboardKeeper.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether both formats can be made of an image of that size.
bool Encodable(uint32_t width, uint32_t height) {
    try {
        BitmapFileSize(width, height);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

} // namespace

bool ParseKeeperPayload(const uint8_t* data, size_t size, TPixelRows& pixels) {
    if (size < sizeof(TClipboardKeeperHeader))
        return false;
    TClipboardKeeperHeader header;
    // Copied out because data may not be aligned for the header's 32-bit fields.
    std::memcpy(&header, data, sizeof header);
    if (std::memcmp(header.Magic, ClipboardKeeperMagic, sizeof header.Magic) != 0 ||
        (header.Flags & ~ClipboardKeeperAlpha) != 0 || header.Reserved != 0 ||
        !Encodable(header.Width, header.Height))
        return false;
    // Below 2 GiB, as Encodable says: no overflow.
    const uint64_t bytes = uint64_t(header.Width) * header.Height * 4;
    // The size check at the top keeps this subtraction from wrapping. A 2 by 3 image needs 24
    // bytes after the 24-byte header, so only a size of 48 passes.
    if (bytes != size - sizeof header)
        return false;
    pixels = {data + sizeof header, header.Width, header.Height, size_t(header.Width) * 4,
              (header.Flags & ClipboardKeeperAlpha) != 0};
    return true;
}

bool MapKeeperPayload(int fd, TPixelRows& pixels) {
    struct stat st;
    if (fstat(fd, &st) != 0 || size_t(st.st_size) < sizeof(TClipboardKeeperHeader))
        return false;
    void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return false;
    return ParseKeeperPayload(static_cast<const uint8_t*>(map), size_t(st.st_size), pixels);
}

bool WaitUntilFilled(int filledFd) {
    char byte = 0;
    ssize_t got;
    do
        got = ::read(filledFd, &byte, 1);
    while (got < 0 && errno == EINTR);
    ::close(filledFd);
    // A read of 0 means the writing end closed without sending the byte.
    return got == 1 && byte == ClipboardKeeperFilled;
}

const TFileBuffer* TKeeperFiles::Encoded(TKeeperFormat format) {
    std::unique_ptr<TFileBuffer>& file = format == TKeeperFormat::Png ? FPng : FBitmap;
    if (!file) {
        try {
            file =
                format == TKeeperFormat::Png ? EncodePngFile(FPixels) : EncodeBitmapFile(FPixels);
        } catch (const std::exception&) {
            // The slot stays empty, so the next request tries the encoding again.
            return nullptr;
        }
    }
    return file.get();
}
