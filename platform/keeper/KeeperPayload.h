#pragma once
// The keeper's view of the memory file the program hands it: the header's sizes checked
// against the bytes present, and the two encoded images located within them.

#include <cstddef>
#include <cstdint>

struct Payload {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
};

// Locates the PNG and bitmap bytes after the header. False, with png and bitmap untouched,
// when the magic is wrong or the sizes do not add up to exactly the bytes given.
bool ParseKeeperPayload(const uint8_t* data, size_t size, Payload& png, Payload& bitmap);
