#pragma once
// The keeper's view of the memory file the program hands it: the header checked against
// the bytes present, and the pixels located within them.

#include "platform/ui/PixelEncoders.h"

#include <cstddef>
#include <cstdint>

// Locates the pixels after the header. False, with pixels untouched, when the magic or the
// flags are wrong, the image has no pixels or is too large for a bitmap file, or the pixels
// do not fill exactly the bytes given.
bool ParseKeeperPayload(const uint8_t* data, size_t size, TPixelRows& pixels);
