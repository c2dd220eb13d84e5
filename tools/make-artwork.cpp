// Draws the data files shipped beside the program: the overlay's animated crosshair cursor
// (copyscreen.ani) and the picture laid over the magnifier view (glass.png).
//
//   make-artwork <folder>
//
// Output is byte-for-byte the same on every run: pixels are set directly, and both file
// formats are written here rather than by image plugins whose output could change.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>
#include <zlib.h>

namespace {

// ---- Little-endian and big-endian writers -------------------------------------------------

void PutU16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>(value >> 8));
}

void PutU32(QByteArray& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>(value >> shift & 0xff));
}

void PutU32BigEndian(QByteArray& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>(value >> shift & 0xff));
}

// ---- The cursor ---------------------------------------------------------------------------

constexpr int CursorSide = 32;
constexpr int CursorCentre = 15; // the hot spot, where the arms cross
constexpr int ArmFrom = 8;       // arms run from this distance of the centre...
constexpr int ArmTo = 14;        // ...to this one, leaving room for the outline
// The ring around the centre grows and shrinks: one frame per radius, played out and back.
constexpr int RingRadii[] = {2, 3, 4, 5};
constexpr std::uint32_t Sequence[] = {0, 1, 2, 3, 2, 1};
constexpr std::uint32_t RatesInJiffies[] = {8, 5, 5, 8, 5, 5}; // longer at both turns
constexpr std::uint32_t DefaultJiffies = 5;

constexpr QRgb Ink = 0xff000000;
constexpr QRgb Outline = 0xffffffff;

bool OnRing(int dx, int dy, int radius) {
    // Distance within half a pixel of the radius, in integers: (2r-1)^2 <= 4d^2 < (2r+1)^2.
    const int d4 = 4 * (dx * dx + dy * dy);
    return (2 * radius - 1) * (2 * radius - 1) <= d4 && d4 < (2 * radius + 1) * (2 * radius + 1);
}

bool OnCrosshair(int x, int y, int radius) {
    const int dx = x - CursorCentre;
    const int dy = y - CursorCentre;
    const bool onArm = (dx == 0 && std::abs(dy) >= ArmFrom && std::abs(dy) <= ArmTo) ||
                       (dy == 0 && std::abs(dx) >= ArmFrom && std::abs(dx) <= ArmTo);
    return onArm || (dx == 0 && dy == 0) || OnRing(dx, dy, radius);
}

// Black lines with a white outline, so the cursor shows on dark and light screens alike.
QImage DrawCrosshair(int radius) {
    QImage image(CursorSide, CursorSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < CursorSide; ++y) {
        for (int x = 0; x < CursorSide; ++x) {
            if (OnCrosshair(x, y, radius)) {
                image.setPixel(x, y, Ink);
                continue;
            }
            for (int ny = y - 1; ny <= y + 1; ++ny) {
                for (int nx = x - 1; nx <= x + 1; ++nx) {
                    if (OnCrosshair(nx, ny, radius))
                        image.setPixel(x, y, Outline);
                }
            }
        }
    }
    return image;
}

// A .cur file with one 32-bit image: directory, bitmap header, colour rows and the
// transparency mask, both bottom row first.
QByteArray CurFile(const QImage& image, int hotX, int hotY) {
    const int width = image.width();
    const int height = image.height();
    const std::uint32_t maskStride = (width + 31) / 32 * 4;
    const std::uint32_t imageBytes = 40 + width * height * 4 + maskStride * height;

    QByteArray out;
    PutU16(out, 0); // reserved
    PutU16(out, 2); // a cursor
    PutU16(out, 1); // one image
    out.append(static_cast<char>(width));
    out.append(static_cast<char>(height));
    out.append('\0'); // no palette
    out.append('\0');
    PutU16(out, hotX);
    PutU16(out, hotY);
    PutU32(out, imageBytes);
    PutU32(out, 6 + 16);

    PutU32(out, 40);
    PutU32(out, width);
    PutU32(out, 2 * height); // the colour rows and the mask
    PutU16(out, 1);
    PutU16(out, 32);
    PutU32(out, 0); // uncompressed
    PutU32(out, imageBytes - 40);
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0); // resolution and palette: unused
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            PutU32(out, image.pixel(x, y)); // ARGB as a little-endian word is B, G, R, A
    }
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < width; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> x % 8);
        }
        out.append(row);
    }
    return out;
}

void PutChunk(QByteArray& out, const char* id, const QByteArray& body) {
    out.append(id, 4);
    PutU32(out, body.size());
    out.append(body);
    if (body.size() % 2)
        out.append('\0');
}

QByteArray WordTable(const std::uint32_t* values, std::size_t count) {
    QByteArray out;
    for (std::size_t i = 0; i < count; ++i)
        PutU32(out, values[i]);
    return out;
}

QByteArray AniFile() {
    constexpr std::uint32_t frames = std::size(RingRadii);
    constexpr std::uint32_t steps = std::size(Sequence);
    static_assert(std::size(RatesInJiffies) == steps);

    QByteArray header;
    for (std::uint32_t field : {36u, frames, steps, 0u, 0u, 0u, 0u, DefaultJiffies, 0x3u})
        PutU32(header, field); // ... flags: frames are cursor files, and a sequence follows

    QByteArray frameList("fram");
    for (int radius : RingRadii)
        PutChunk(frameList, "icon", CurFile(DrawCrosshair(radius), CursorCentre, CursorCentre));

    QByteArray form("ACON");
    PutChunk(form, "anih", header);
    PutChunk(form, "rate", WordTable(RatesInJiffies, steps));
    PutChunk(form, "seq ", WordTable(Sequence, steps));
    PutChunk(form, "LIST", frameList);

    QByteArray file;
    PutChunk(file, "RIFF", form);
    return file;
}

// ---- The magnifier picture ----------------------------------------------------------------

// The view is the 40 x 30 pixels around the pointer at three times their size; the pixel
// under the pointer, (20, 15) of the source, is the block (60..62, 45..47) of the picture.
constexpr int GlassWidth = 120;
constexpr int GlassHeight = 90;
constexpr int BlockLeft = 60;
constexpr int BlockTop = 45;
constexpr int BlockSide = 3;

constexpr QRgb FrameColour = 0xff808080;
constexpr QRgb MarkColour = 0xff3399ff;
constexpr QRgb LineColour = 0x803399ff; // half transparent: the view shows through

void FillRect(QImage& image, int left, int top, int width, int height, QRgb colour) {
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x)
            image.setPixel(x, y, colour);
    }
}

// A frame round the view, a square round the centre block that leaves the block itself
// clear, and crosshair lines through the block's middle out to the frame.
QImage DrawGlass() {
    QImage image(GlassWidth, GlassHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const int midX = BlockLeft + BlockSide / 2;
    const int midY = BlockTop + BlockSide / 2;
    const int squareLeft = BlockLeft - 1;
    const int squareTop = BlockTop - 1;
    const int squareSide = BlockSide + 2;

    FillRect(image, 1, midY, squareLeft - 2, 1, LineColour);
    FillRect(image, squareLeft + squareSide + 1, midY,
             GlassWidth - 1 - (squareLeft + squareSide + 1), 1, LineColour);
    FillRect(image, midX, 1, 1, squareTop - 2, LineColour);
    FillRect(image, midX, squareTop + squareSide + 1, 1,
             GlassHeight - 1 - (squareTop + squareSide + 1), LineColour);

    FillRect(image, squareLeft, squareTop, squareSide, 1, MarkColour);
    FillRect(image, squareLeft, squareTop + squareSide - 1, squareSide, 1, MarkColour);
    FillRect(image, squareLeft, squareTop, 1, squareSide, MarkColour);
    FillRect(image, squareLeft + squareSide - 1, squareTop, 1, squareSide, MarkColour);

    FillRect(image, 0, 0, GlassWidth, 1, FrameColour);
    FillRect(image, 0, GlassHeight - 1, GlassWidth, 1, FrameColour);
    FillRect(image, 0, 0, 1, GlassHeight, FrameColour);
    FillRect(image, GlassWidth - 1, 0, 1, GlassHeight, FrameColour);
    return image;
}

void PutPngChunk(QByteArray& out, const char* type, const QByteArray& body) {
    PutU32BigEndian(out, body.size());
    QByteArray typed(type, 4);
    typed.append(body);
    out.append(typed);
    PutU32BigEndian(out, crc32(0, reinterpret_cast<const Bytef*>(typed.constData()),
                               static_cast<uInt>(typed.size())));
}

// 8-bit RGBA, rows unfiltered, compressed at a fixed level.
std::optional<QByteArray> PngFile(const QImage& image) {
    QByteArray header;
    PutU32BigEndian(header, image.width());
    PutU32BigEndian(header, image.height());
    header.append("\x08\x06\x00\x00\x00", 5); // depth 8, RGBA, deflate, no filter, no interlace

    QByteArray rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.append('\0');
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            for (int channel : {qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel)})
                rows.append(static_cast<char>(channel));
        }
    }
    uLongf packedSize = compressBound(rows.size());
    std::vector<Bytef> packed(packedSize);
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
                  rows.size(), 9) != Z_OK)
        return std::nullopt;

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    PutPngChunk(out, "IHDR", header);
    PutPngChunk(out, "IDAT",
                QByteArray(reinterpret_cast<const char*>(packed.data()),
                           static_cast<qsizetype>(packedSize)));
    PutPngChunk(out, "IEND", {});
    return out;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "make-artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) {
        std::fprintf(stderr, "make-artwork: cannot create %s\n", argv[1]);
        return 1;
    }
    const auto glass = PngFile(DrawGlass());
    if (!glass) {
        std::fprintf(stderr, "make-artwork: cannot compress glass.png\n");
        return 1;
    }
    const bool written = WriteFile(folder.filePath("copyscreen.ani"), AniFile()) &&
                         WriteFile(folder.filePath("glass.png"), *glass);
    return written ? 0 : 1;
}
