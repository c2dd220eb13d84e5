#include "platform/ui/CursorFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Cursor images are small; anything larger is not a cursor, and this keeps a forged size
// field from asking for a huge image.
constexpr int MaxCursorSide = 256;
// Animations have a few dozen small frames. The caps bound what a small file of highly
// compressed frames could make us decode: at most 16 MB of pixels in all.
constexpr u32 MaxFrames = 256;
constexpr u32 MaxSteps = 65536;
constexpr qint64 MaxTotalPixels = 4 * 1024 * 1024;
// The animation rate unit: jiffies of 1/60 s.
constexpr u64 JiffiesPerSecond = 60;

constexpr u32 AnihIconFlag = 0x1;     // frames are icon or cursor files, not raw bitmaps
constexpr u32 AnihSequenceFlag = 0x2; // a "seq " chunk orders the frames
constexpr u32 AnihHeaderBytes = 36;

// A view of bytes whose reads are checked against its end: a read that does not fit gives
// nothing rather than touching memory past the end.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::span<const u8> data) : FData(data) {}

    u64 Size() const { return FData.size(); }
    bool Has(u64 offset, u64 count) const {
        return offset <= FData.size() && count <= FData.size() - offset;
    }
    // Only after Has(offset, count).
    Bytes Sub(u64 offset, u64 count) const { return Bytes(FData.subspan(offset, count)); }
    Bytes From(u64 offset) const { return Has(offset, 0) ? Sub(offset, Size() - offset) : Bytes(); }

    std::optional<u8> U8(u64 offset) const {
        return Has(offset, 1) ? std::optional<u8>(FData[offset]) : std::nullopt;
    }
    std::optional<u16> U16(u64 offset) const {
        if (!Has(offset, 2))
            return std::nullopt;
        return static_cast<u16>(FData[offset] | FData[offset + 1] << 8);
    }
    std::optional<u32> U32(u64 offset) const {
        if (!Has(offset, 4))
            return std::nullopt;
        return static_cast<u32>(FData[offset]) | static_cast<u32>(FData[offset + 1]) << 8 |
               static_cast<u32>(FData[offset + 2]) << 16 |
               static_cast<u32>(FData[offset + 3]) << 24;
    }
    std::optional<u32> U32BigEndian(u64 offset) const {
        if (!Has(offset, 4))
            return std::nullopt;
        return static_cast<u32>(FData[offset]) << 24 | static_cast<u32>(FData[offset + 1]) << 16 |
               static_cast<u32>(FData[offset + 2]) << 8 | static_cast<u32>(FData[offset + 3]);
    }
    bool StartsWith(u64 offset, std::string_view text) const {
        return Has(offset, text.size()) &&
               std::memcmp(FData.data() + offset, text.data(), text.size()) == 0;
    }
    QByteArray ToByteArray() const {
        return QByteArray(reinterpret_cast<const char*>(FData.data()),
                          static_cast<qsizetype>(FData.size()));
    }

private:
    std::span<const u8> FData;
};

constexpr u32 FourCC(const char (&tag)[5]) {
    return static_cast<u32>(static_cast<u8>(tag[0])) |
           static_cast<u32>(static_cast<u8>(tag[1])) << 8 |
           static_cast<u32>(static_cast<u8>(tag[2])) << 16 |
           static_cast<u32>(static_cast<u8>(tag[3])) << 24;
}

struct Chunk {
    u32 Id = 0;
    Bytes Body;
};

// Splits the body of a RIFF container into its chunks. Chunk bodies are padded to an even
// length; the pad byte after the last chunk may be missing. A chunk that claims more bytes
// than its container holds makes the whole container unreadable.
std::optional<std::vector<Chunk>> ReadChunks(Bytes container) {
    std::vector<Chunk> chunks;
    u64 pos = 0;
    while (pos < container.Size()) {
        const auto id = container.U32(pos);
        const auto size = container.U32(pos + 4);
        if (!id || !size || !container.Has(pos + 8, *size))
            return std::nullopt;
        chunks.push_back({*id, container.Sub(pos + 8, *size)});
        pos += 8 + u64{*size} + (*size & 1);
    }
    return chunks;
}

QRgb Argb(u8 alpha, u8 red, u8 green, u8 blue) {
    return static_cast<QRgb>(alpha) << 24 | static_cast<QRgb>(red) << 16 |
           static_cast<QRgb>(green) << 8 | blue;
}

std::optional<QImage> DecodePng(Bytes image) {
    // Checks the size in the header before Qt decodes anything.
    const auto width = image.U32BigEndian(16);
    const auto height = image.U32BigEndian(20);
    if (!image.StartsWith(12, "IHDR") || !width || !height || *width < 1 ||
        *width > MaxCursorSide || *height < 1 || *height > MaxCursorSide)
        return std::nullopt;
    QImage decoded;
    if (!decoded.loadFromData(image.ToByteArray(), "PNG"))
        return std::nullopt;
    return decoded.convertToFormat(QImage::Format_ARGB32);
}

// A device-independent bitmap as icon files store it: a header, a palette for up to 8 bits
// per pixel, the colour rows and then a 1-bit transparency mask, both bottom row first. The
// header's height counts both halves.
std::optional<QImage> DecodeDib(Bytes image) {
    const auto headerBytes = image.U32(0);
    const auto rawWidth = image.U32(4);
    const auto rawHeight = image.U32(8);
    const auto bitCount = image.U16(14);
    const auto compression = image.U32(16);
    const auto colorsUsed = image.U32(32);
    if (!headerBytes || *headerBytes < 40 || !image.Has(0, *headerBytes) || !colorsUsed)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(*rawWidth);
    const auto doubleHeight = static_cast<std::int32_t>(*rawHeight);
    if (width < 1 || width > MaxCursorSide || doubleHeight < 2 ||
        doubleHeight > 2 * MaxCursorSide || *compression != 0)
        return std::nullopt;
    const int height = doubleHeight / 2;
    const u32 bits = *bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return std::nullopt;

    const u64 paletteSize = bits <= 8 ? (*colorsUsed ? *colorsUsed : 1u << bits) : 0;
    if (bits <= 8 && paletteSize > (1u << bits))
        return std::nullopt;
    const u64 paletteOffset = *headerBytes;
    const u64 colorOffset = paletteOffset + 4 * paletteSize;
    const u64 colorStride = (u64(width) * bits + 31) / 32 * 4;
    const u64 maskOffset = colorOffset + colorStride * height;
    const u64 maskStride = (u64(width) + 31) / 32 * 4;
    if (!image.Has(paletteOffset, 4 * paletteSize) || !image.Has(colorOffset, colorStride * height))
        return std::nullopt;
    // Colour tables need the mask for transparency; 32-bit images may carry alpha instead.
    const bool hasMask = image.Has(maskOffset, maskStride * height);
    if (!hasMask && bits != 32)
        return std::nullopt;

    auto masked = [&](int x, int row) {
        if (!hasMask)
            return false;
        const u8 byte = *image.U8(maskOffset + row * maskStride + x / 8);
        return (byte >> (7 - x % 8) & 1) != 0;
    };
    auto paletteColor = [&](u32 index) {
        if (index >= paletteSize)
            return Argb(255, 0, 0, 0);
        const u64 at = paletteOffset + 4 * u64{index};
        return Argb(255, *image.U8(at + 2), *image.U8(at + 1), *image.U8(at));
    };

    QImage result(width, height, QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const int row = height - 1 - y;
        const u64 rowOffset = colorOffset + row * colorStride;
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb pixel = 0;
            if (bits == 32) {
                const u64 at = rowOffset + 4 * u64(x);
                const u8 alpha = *image.U8(at + 3);
                anyAlpha = anyAlpha || alpha != 0;
                pixel = Argb(alpha, *image.U8(at + 2), *image.U8(at + 1), *image.U8(at));
            } else if (bits == 24) {
                const u64 at = rowOffset + 3 * u64(x);
                pixel = Argb(255, *image.U8(at + 2), *image.U8(at + 1), *image.U8(at));
            } else {
                const u64 bitPos = u64(x) * bits;
                const u8 byte = *image.U8(rowOffset + bitPos / 8);
                const u32 index = byte >> (8 - bits - bitPos % 8) & ((1u << bits) - 1);
                pixel = paletteColor(index);
            }
            line[x] = pixel;
        }
    }
    // Where a 32-bit image leaves alpha unused, the mask says what shows; so does it for
    // every other depth. Masked pixels whose colour would invert the screen show nothing.
    if (bits != 32 || !anyAlpha) {
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = masked(x, height - 1 - y) ? 0 : (line[x] | 0xff000000u);
        }
    }
    return result;
}

struct IconEntry {
    int Width = 0;
    int Height = 0;
    std::optional<QPoint> HotSpot; // icons have none of their own
    Bytes Image;
};

// Of several images in one file the cursor uses the one nearest the standard 32 x 32 size.
std::optional<IconEntry> PickIconEntry(Bytes file, u32 count, bool isCursor) {
    std::optional<IconEntry> best;
    int bestDistance = std::numeric_limits<int>::max();
    for (u32 i = 0; i < count; ++i) {
        const u64 at = 6 + 16 * u64{i};
        const auto width = file.U8(at);
        const auto height = file.U8(at + 1);
        const auto hotX = file.U16(at + 4);
        const auto hotY = file.U16(at + 6);
        const auto size = file.U32(at + 8);
        const auto offset = file.U32(at + 12);
        if (!offset || !file.Has(*offset, *size))
            return std::nullopt;
        IconEntry entry{*width ? *width : 256, *height ? *height : 256, std::nullopt,
                        file.Sub(*offset, *size)};
        if (isCursor)
            entry.HotSpot = QPoint(*hotX, *hotY);
        const int distance = std::abs(entry.Width - 32) + std::abs(entry.Height - 32);
        if (distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    return best;
}

// A .cur file (hot spot in the directory) or an .ico file (hot spot in the middle).
std::optional<CursorFrame> ParseIconFile(Bytes file) {
    const auto reserved = file.U16(0);
    const auto type = file.U16(2);
    const auto count = file.U16(4);
    if (!count || *reserved != 0 || (*type != 1 && *type != 2) || *count == 0 ||
        !file.Has(6, 16 * u64{*count}))
        return std::nullopt;
    const auto entry = PickIconEntry(file, *count, *type == 2);
    if (!entry)
        return std::nullopt;
    const bool isPng = entry->Image.StartsWith(0, "\x89PNG\r\n\x1a\n");
    auto image = isPng ? DecodePng(entry->Image) : DecodeDib(entry->Image);
    if (!image)
        return std::nullopt;
    const QPoint wanted = entry->HotSpot.value_or(QPoint(image->width() / 2, image->height() / 2));
    const QPoint hotSpot(std::clamp(wanted.x(), 0, image->width() - 1),
                         std::clamp(wanted.y(), 0, image->height() - 1));
    return CursorFrame{std::move(*image), hotSpot};
}

int JiffiesToMs(u32 jiffies) {
    // A zero rate would spin the timer; the shortest step is one jiffy.
    const u64 ms = (std::max<u64>(jiffies, 1) * 1000 + JiffiesPerSecond / 2) / JiffiesPerSecond;
    return static_cast<int>(std::min<u64>(ms, std::numeric_limits<int>::max()));
}

struct AniHeader {
    u32 Frames = 0;
    u32 Steps = 0;
    u32 Rate = 0;
    u32 Flags = 0;
};

struct AniChunks {
    std::optional<AniHeader> Header;
    std::optional<Bytes> Rates;
    std::optional<Bytes> Sequence;
    std::optional<std::vector<Bytes>> Icons;
};

// Sorts the chunks of an "ACON" form by what they hold; a second chunk of a kind is an error.
std::optional<AniChunks> CollectAniChunks(const std::vector<Chunk>& chunks) {
    AniChunks found;
    for (const Chunk& chunk : chunks) {
        if (chunk.Id == FourCC("anih")) {
            if (found.Header || chunk.Body.Size() < AnihHeaderBytes)
                return std::nullopt;
            found.Header = AniHeader{*chunk.Body.U32(4), *chunk.Body.U32(8), *chunk.Body.U32(28),
                                     *chunk.Body.U32(32)};
        } else if (chunk.Id == FourCC("rate")) {
            if (found.Rates)
                return std::nullopt;
            found.Rates = chunk.Body;
        } else if (chunk.Id == FourCC("seq ")) {
            if (found.Sequence)
                return std::nullopt;
            found.Sequence = chunk.Body;
        } else if (chunk.Id == FourCC("LIST") && chunk.Body.StartsWith(0, "fram")) {
            const auto frames = ReadChunks(chunk.Body.From(4));
            if (found.Icons || !frames)
                return std::nullopt;
            found.Icons.emplace();
            for (const Chunk& frame : *frames) {
                if (frame.Id == FourCC("icon"))
                    found.Icons->push_back(frame.Body);
            }
        }
    }
    return found;
}

// The steps of an animation: which frame each shows and for how long. Without a sequence,
// step i shows frame i.
std::optional<std::vector<CursorStep>> ReadSteps(const AniChunks& chunks) {
    const AniHeader& header = *chunks.Header;
    const bool sequenced = (header.Flags & AnihSequenceFlag) != 0;
    if (header.Steps == 0 || header.Steps > MaxSteps || (sequenced && !chunks.Sequence) ||
        (!sequenced && header.Steps > header.Frames))
        return std::nullopt;
    const u64 tableBytes = 4 * u64{header.Steps};
    if ((sequenced && !chunks.Sequence->Has(0, tableBytes)) ||
        (chunks.Rates && !chunks.Rates->Has(0, tableBytes)))
        return std::nullopt;

    std::vector<CursorStep> steps(header.Steps);
    for (u32 i = 0; i < header.Steps; ++i) {
        const u32 frame = sequenced ? *chunks.Sequence->U32(4 * u64{i}) : i;
        if (frame >= header.Frames)
            return std::nullopt;
        const u32 rate = chunks.Rates ? *chunks.Rates->U32(4 * u64{i}) : 0;
        steps[i] = {static_cast<int>(frame), JiffiesToMs(rate ? rate : header.Rate)};
    }
    return steps;
}

std::optional<AnimatedCursorData> ParseAni(Bytes file) {
    const auto riffBytes = file.U32(4);
    if (!riffBytes || *riffBytes < 4 || !file.StartsWith(8, "ACON"))
        return std::nullopt;
    // Writers often get the outer size wrong; the chunks inside must still fit the file.
    const u64 formEnd = std::min<u64>(8 + u64{*riffBytes}, file.Size());
    const auto chunks = ReadChunks(file.Sub(12, formEnd - 12));
    if (!chunks)
        return std::nullopt;
    const auto found = CollectAniChunks(*chunks);
    if (!found || !found->Header || !found->Icons)
        return std::nullopt;
    const AniHeader& header = *found->Header;
    if (!(header.Flags & AnihIconFlag) || header.Frames == 0 || header.Frames > MaxFrames ||
        header.Frames > found->Icons->size())
        return std::nullopt;
    auto steps = ReadSteps(*found);
    if (!steps)
        return std::nullopt;

    AnimatedCursorData data;
    data.Steps = std::move(*steps);
    qint64 pixels = 0;
    for (u32 i = 0; i < header.Frames; ++i) {
        auto frame = ParseIconFile((*found->Icons)[i]);
        if (!frame)
            return std::nullopt;
        pixels += qint64{frame->Image.width()} * frame->Image.height();
        if (pixels > MaxTotalPixels)
            return std::nullopt;
        data.Frames.push_back(std::move(*frame));
    }
    return data;
}

} // namespace

std::optional<AnimatedCursorData> ParseCursorFile(const QByteArray& bytes) {
    const Bytes file(std::span(reinterpret_cast<const u8*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size())));
    if (file.StartsWith(0, "RIFF"))
        return ParseAni(file);
    auto frame = ParseIconFile(file);
    if (!frame)
        return std::nullopt;
    AnimatedCursorData data;
    data.Frames.push_back(std::move(*frame));
    data.Steps.push_back({0, 0});
    return data;
}
