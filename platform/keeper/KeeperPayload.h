#pragma once
// The keeper's view of the memory file the program hands it: the header checked against
// the bytes present, and the pixels located within them.

#include "platform/ui/PixelEncoders.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Locates the pixels after the header. False, with pixels untouched, when the magic or the
// flags are wrong, the image has no pixels or is too large for a bitmap file, or the pixels
// do not fill exactly the bytes given.
bool ParseKeeperPayload(const uint8_t* data, size_t size, TPixelRows& pixels);

// Maps the memory file at the descriptor and locates its pixels, which stay mapped for the
// life of the process. False when it cannot be mapped or ParseKeeperPayload refuses it.
bool MapKeeperPayload(int fd, TPixelRows& pixels);

// Waits until the writer of the memory file says on filledFd that it is complete, and lets
// go of the descriptor. False when the writer ended without saying so.
bool WaitUntilFilled(int filledFd);

enum class TKeeperFormat { Png, Bitmap };

// The files the keeper serves, each made when a paste first asks for it and kept for the
// next paste.
class TKeeperFiles {
public:
    TKeeperFiles() = default;
    explicit TKeeperFiles(TPixelRows pixels) : FPixels(pixels) {}

    // The format's file; null when there is no memory to make it.
    const TFileBuffer* Encoded(TKeeperFormat format);

private:
    TPixelRows FPixels;
    std::unique_ptr<TFileBuffer> FPng, FBitmap;
};
