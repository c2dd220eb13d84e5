#include "platform/ui/PixelEncoders.h"

#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <vector>

namespace {

void RequirePixels(const TPixelRows& pixels) {
    if (!pixels.Data || pixels.Width == 0 || pixels.Height == 0)
        throw std::invalid_argument("The image has no pixels");
}

void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

const uint32_t* PixelRow(const TPixelRows& pixels, uint32_t y) {
    return reinterpret_cast<const uint32_t*>(pixels.Row(y));
}

// ---- PNG ----

// libdeflate's level 2 compresses filtered screen and photo rows to within a few percent of
// zlib's level 6 at several times its speed; level 1 is no faster on screen content.
constexpr int PngDeflateLevel = 2;

enum PngFilter : uint8_t { pfNone = 0, pfSub = 1, pfUp = 2, pfPaeth = 4 };

inline uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return uint8_t((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Sum of the filtered bytes read as signed values: the usual cheap stand-in for how well a
// row will compress.
inline uint32_t Cost(const uint8_t* row, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += uint32_t(std::abs(int(int8_t(row[i]))));
    return sum;
}

// Chooses a filter for a band of rows by trying all four on the band's first row, then
// filters every row of the band with it: nearly the compression of choosing per row, at a
// fraction of the cost.
class PngRowFilter {
public:
    PngRowFilter(size_t rowBytes, int bpp)
        : FBytes(rowBytes), FBpp(bpp), FPrev(rowBytes + 1, 0), FCur(rowBytes + 1),
          FTrial(rowBytes) {}

    // The row to fill; one spare byte past its end may be written.
    uint8_t* Current() { return FCur.data(); }

    // Filters the current row into out (filter byte first) and makes it the previous row.
    void Emit(uint8_t* out) {
        if (FRow++ % BandRows == 0)
            FFilter = Choose();
        out[0] = FFilter;
        Apply(FFilter, out + 1);
        FPrev.swap(FCur);
    }

private:
    static constexpr size_t BandRows = 16;

    PngFilter Choose() {
        PngFilter best = pfNone;
        uint32_t bestCost = Cost(FCur.data(), FBytes);
        for (PngFilter f : {pfSub, pfUp, pfPaeth}) {
            Apply(f, FTrial.data());
            const uint32_t cost = Cost(FTrial.data(), FBytes);
            if (cost < bestCost) {
                bestCost = cost;
                best = f;
            }
        }
        return best;
    }

    void Apply(PngFilter filter, uint8_t* out) const {
        const uint8_t* c = FCur.data();
        const uint8_t* p = FPrev.data();
        const size_t n = FBytes;
        const size_t bpp = size_t(FBpp);
        switch (filter) {
        case pfNone:
            std::memcpy(out, c, n);
            break;
        case pfSub:
            std::memcpy(out, c, bpp);
            for (size_t i = bpp; i < n; ++i)
                out[i] = uint8_t(c[i] - c[i - bpp]);
            break;
        case pfUp:
            for (size_t i = 0; i < n; ++i)
                out[i] = uint8_t(c[i] - p[i]);
            break;
        case pfPaeth:
            for (size_t i = 0; i < bpp; ++i)
                out[i] = uint8_t(c[i] - p[i]);
            for (size_t i = bpp; i < n; ++i)
                out[i] = uint8_t(c[i] - Paeth(c[i - bpp], p[i], p[i - bpp]));
            break;
        }
    }

    size_t FBytes;
    int FBpp;
    std::vector<uint8_t> FPrev, FCur, FTrial;
    size_t FRow = 0;
    PngFilter FFilter = pfNone;
};

bool AllOpaque(const TPixelRows& pixels) {
    for (uint32_t y = 0; y < pixels.Height; ++y) {
        const uint32_t* line = PixelRow(pixels, y);
        for (uint32_t x = 0; x < pixels.Width; ++x)
            if ((line[x] >> 24) != 0xFF)
                return false;
    }
    return true;
}

// One row as R, G, B (and A) bytes.
void UnpackRow(const uint32_t* line, uint32_t w, bool alpha, uint8_t* row) {
    if (alpha) {
        for (uint32_t x = 0; x < w; ++x, row += 4) {
            const uint32_t p = line[x];
            row[0] = uint8_t(p >> 16);
            row[1] = uint8_t(p >> 8);
            row[2] = uint8_t(p);
            row[3] = uint8_t(p >> 24);
        }
        return;
    }
    // One four-byte store per pixel, three bytes apart: the fourth byte is the next pixel's
    // (or the row's spare byte), so no byte-wise stores are needed.
    for (uint32_t x = 0; x < w; ++x, row += 3) {
        const uint32_t p = line[x];
        const uint32_t rgb = ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
        std::memcpy(row, &rgb, 4);
    }
}

// Writes a chunk at out and returns its length. The data may already lie in place behind
// the 8-byte chunk header.
size_t PutChunk(uint8_t* out, const char type[4], const uint8_t* data, size_t size) {
    PutBE32(out, uint32_t(size));
    std::memcpy(out + 4, type, 4);
    if (size > 0 && data != out + 8)
        std::memmove(out + 8, data, size);
    const uint32_t crc = libdeflate_crc32(0, out + 4, 4 + size);
    PutBE32(out + 8 + size, crc);
    return 12 + size;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

} // namespace

TFileBuffer::TFileBuffer(size_t capacity)
    : FCapacity(capacity), FMapped((capacity + Align - 1) / Align * Align) {
    void* p = ::mmap(nullptr, FMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(p, FMapped, MADV_HUGEPAGE);
    FData = static_cast<uint8_t*>(p);
}

TFileBuffer::~TFileBuffer() {
    ::munmap(FData, FMapped);
}

size_t BitmapFileSize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        throw std::invalid_argument("The image has no pixels");
    const uint64_t size = 14 + 40 + uint64_t(width) * uint64_t(height) * 4;
    if (size > 0x7FFFFFFF)
        throw std::invalid_argument("The image is too large for a bitmap file");
    return size_t(size);
}

void EncodeBitmapTo(const TPixelRows& pixels, uint8_t* p) {
    RequirePixels(pixels);
    const size_t fileSize = BitmapFileSize(pixels.Width, pixels.Height);
    const uint32_t w = pixels.Width;
    const uint32_t h = pixels.Height;
    constexpr uint32_t headerSize = 14 + 40;
    std::memset(p, 0, headerSize);
    // BITMAPFILEHEADER
    p[0] = 'B';
    p[1] = 'M';
    PutLE32(p + 2, uint32_t(fileSize));
    PutLE32(p + 10, headerSize);
    // BITMAPINFOHEADER: positive height means rows bottom-up; BI_RGB.
    PutLE32(p + 14, 40);
    PutLE32(p + 18, w);
    PutLE32(p + 22, h);
    PutLE16(p + 26, 1);
    PutLE16(p + 28, 32);
    PutLE32(p + 34, uint32_t(fileSize - headerSize));
    PutLE32(p + 38, 3780); // 96 dpi in pixels per metre
    PutLE32(p + 42, 3780);

    uint8_t* rows = p + headerSize;
    const size_t rowBytes = size_t(w) * 4;
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(rows + size_t(h - 1 - y) * rowBytes, pixels.Row(y), rowBytes);
}

std::unique_ptr<TFileBuffer> EncodeBitmapFile(const TPixelRows& pixels) {
    RequirePixels(pixels);
    auto file = std::make_unique<TFileBuffer>(BitmapFileSize(pixels.Width, pixels.Height));
    EncodeBitmapTo(pixels, file->Data());
    file->Size = file->Capacity();
    return file;
}

// One IDAT chunk, written straight behind its header by the compressor, so the compressed
// data is never copied.
std::unique_ptr<TFileBuffer> EncodePngFile(const TPixelRows& pixels) {
    RequirePixels(pixels);
    const bool alpha = pixels.Alpha && !AllOpaque(pixels);
    const int bpp = alpha ? 4 : 3;
    const uint32_t w = pixels.Width;
    const uint32_t h = pixels.Height;
    const size_t rowBytes = size_t(w) * size_t(bpp);

    TFileBuffer filtered((rowBytes + 1) * size_t(h));
    PngRowFilter filter(rowBytes, bpp);
    for (uint32_t y = 0; y < h; ++y) {
        UnpackRow(PixelRow(pixels, y), w, alpha, filter.Current());
        filter.Emit(filtered.Data() + size_t(y) * (rowBytes + 1));
    }

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(PngDeflateLevel));
    if (!compressor)
        throw std::bad_alloc();
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.Capacity());
    constexpr size_t head = 8 + 25 + 8; // signature, IHDR chunk, IDAT length and type
    constexpr size_t tail = 4 + 12;     // IDAT CRC, IEND chunk
    auto png = std::make_unique<TFileBuffer>(head + bound + tail);
    uint8_t* p = png->Data();
    const size_t zsize = libdeflate_zlib_compress(compressor.get(), filtered.Data(),
                                                  filtered.Capacity(), p + head, bound);
    if (zsize == 0 || zsize > 0x7FFFFFFF)
        throw std::runtime_error("The image is too large for a PNG file");

    std::memcpy(p, "\x89PNG\r\n\x1a\n", 8);
    uint8_t ihdr[13];
    PutBE32(ihdr, w);
    PutBE32(ihdr + 4, h);
    ihdr[8] = 8;             // bits per channel
    ihdr[9] = alpha ? 6 : 2; // RGBA or RGB
    ihdr[10] = 0;            // deflate
    ihdr[11] = 0;            // adaptive filtering
    ihdr[12] = 0;            // not interlaced
    size_t size = 8;
    size += PutChunk(p + size, "IHDR", ihdr, sizeof ihdr);
    size += PutChunk(p + size, "IDAT", p + head, zsize);
    size += PutChunk(p + size, "IEND", nullptr, 0);
    png->Size = size;
    return png;
}
