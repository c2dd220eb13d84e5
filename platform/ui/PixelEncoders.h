#pragma once
// The bitmap and PNG encoders on bare 32-bit pixels, without Qt: the program and the
// clipboard keeper make the very same files from the same pixels.

#include <cstddef>
#include <cstdint>
#include <memory>

// Rows of 32-bit pixels whose bytes are B, G, R, A in memory. With Alpha the fourth byte is
// straight alpha; without it the fourth byte is whatever the image holds (0xFF for a
// snapshot) and PNG leaves it out.
struct TPixelRows {
    const uint8_t* Data = nullptr;
    uint32_t Width = 0;
    uint32_t Height = 0;
    size_t Stride = 0;
    bool Alpha = false;

    const uint8_t* Row(uint32_t y) const { return Data + size_t(y) * Stride; }
};

// An encoded file in memory of its own, left uninitialised past Size. Mapped on its own and
// offered huge pages: a 4K capture would otherwise cost thousands of page faults.
class TFileBuffer {
public:
    explicit TFileBuffer(size_t capacity);
    ~TFileBuffer();
    TFileBuffer(const TFileBuffer&) = delete;
    TFileBuffer& operator=(const TFileBuffer&) = delete;

    uint8_t* Data() const { return FData; }
    size_t Capacity() const { return FCapacity; }
    // The file's length, once written.
    size_t Size = 0;

private:
    static constexpr size_t Align = size_t(2) << 20;
    size_t FCapacity;
    size_t FMapped;
    uint8_t* FData = nullptr;
};

// The length of a 32-bit bitmap file of that size. Throws std::invalid_argument for an
// image without pixels or one too large for the format.
size_t BitmapFileSize(uint32_t width, uint32_t height);
// A Windows bitmap file: 32 bits per pixel, bottom-up, uncompressed, the fourth byte as the
// pixels hold it. out holds BitmapFileSize bytes.
void EncodeBitmapTo(const TPixelRows& pixels, uint8_t* out);
std::unique_ptr<TFileBuffer> EncodeBitmapFile(const TPixelRows& pixels);
// PNG, 8 bits per channel: RGB, or RGBA when Alpha is set and some pixel is not opaque.
// Throws std::invalid_argument for an image without pixels.
std::unique_ptr<TFileBuffer> EncodePngFile(const TPixelRows& pixels);
