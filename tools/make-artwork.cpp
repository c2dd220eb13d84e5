// Draws the data files shipped beside the program: the overlay's animated crosshair cursor
// (copyscreen.ani), the picture laid over the magnifier view (glass.png) and the picker's
// palette (color.bmp); the pictures the tool bars' form resources store (skins, button
// icons and faces); and the launcher icon at the sizes desktops look for.
//
//   make-artwork <images folder> <icons folder> <form pictures folder>
//
// Output is byte-for-byte the same on every run: pixels are set directly, and both file
// formats are written here rather than by image plugins whose output could change.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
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

// ---- The launcher icon --------------------------------------------------------------------

// What the program does, at a glance: a dimmed screen with one region cut clear of it, in
// the frame and handles the overlay draws, and the crosshair pointer at the corner being
// dragged. Drawn in a 256-unit square, with 4 x 4 samples per pixel at every size.
constexpr int IconSizes[] = {16, 32, 48, 64, 128, 256};
constexpr int IconSamples = 4;

struct Paint {
    double R = 0, G = 0, B = 0, A = 0; // premultiplied, 0..1

    // Lays an opaque or translucent colour over what is there.
    void Over(QRgb colour, double alpha = 1.0) {
        const double a = alpha * qAlpha(colour) / 255.0;
        R = qRed(colour) / 255.0 * a + R * (1 - a);
        G = qGreen(colour) / 255.0 * a + G * (1 - a);
        B = qBlue(colour) / 255.0 * a + B * (1 - a);
        A = a + A * (1 - a);
    }
};

QRgb Mix(QRgb from, QRgb to, double t) {
    const auto channel = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
    return qRgb(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)),
                channel(qBlue(from), qBlue(to)));
}

struct Box {
    double Left, Top, Right, Bottom;

    bool Contains(double u, double v) const {
        return u >= Left && u < Right && v >= Top && v < Bottom;
    }
    Box Grown(double by) const { return {Left - by, Top - by, Right + by, Bottom + by}; }
};

bool InRoundedBox(double u, double v, const Box& box, double radius) {
    if (!box.Contains(u, v))
        return false;
    const double cu = std::clamp(u, box.Left + radius, box.Right - radius);
    const double cv = std::clamp(v, box.Top + radius, box.Bottom - radius);
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= radius * radius;
}

bool InCircle(double u, double v, double cu, double cv, double radius) {
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= radius * radius;
}

constexpr Box IconTile{8, 8, 248, 248};
constexpr Box IconRegion{44, 60, 188, 172};
constexpr double IconCrossU = IconRegion.Right; // the pointer, at the dragged corner
constexpr double IconCrossV = IconRegion.Bottom;

constexpr QRgb TileTop = 0xff5d6675;
constexpr QRgb TileBottom = 0xff2f353e;
constexpr QRgb SkyTop = 0xff7cc4f5;
constexpr QRgb SkyBottom = 0xffd9f0ff;
constexpr QRgb Sun = 0xffffcc33;
constexpr QRgb FarHill = 0xff5dbb63;
constexpr QRgb NearHill = 0xff2e8b57;
constexpr QRgb RegionFrame = 0xff0078d7; // the overlay's highlight
constexpr QRgb PointerInk = 0xffffffff;
constexpr QRgb PointerEdge = 0xff1b1f24;

// The picture inside the region: sky, sun and two hills.
QRgb Landscape(double u, double v) {
    if (InCircle(u, v, 168, 266, 110))
        return NearHill;
    if (InCircle(u, v, 70, 238, 92))
        return FarHill;
    if (InCircle(u, v, 150, 96, 16))
        return Sun;
    return Mix(SkyTop, SkyBottom, (v - IconRegion.Top) / (IconRegion.Bottom - IconRegion.Top));
}

// The crosshair: arms with a gap round the hot spot and a ring, light on a dark edge.
// line is the half width of a stroke, at least half a pixel.
bool OnPointer(double u, double v, double line, double grow) {
    const double du = std::abs(u - IconCrossU), dv = std::abs(v - IconCrossV);
    const double arm = 46 + grow, gap = 12 - grow;
    const bool across = dv <= line + grow && du >= gap && du <= arm;
    const bool down = du <= line + grow && dv >= gap && dv <= arm;
    const double d = std::sqrt(du * du + dv * dv);
    return across || down || std::abs(d - 24) <= line + grow;
}

QRgb IconSample(double u, double v, double unitsPerPixel) {
    Paint paint;
    if (InRoundedBox(u, v, IconTile, 40))
        paint.Over(Mix(TileTop, TileBottom, (v - IconTile.Top) / (IconTile.Bottom - IconTile.Top)));
    if (IconRegion.Contains(u, v))
        paint.Over(Landscape(u, v));

    const double line = std::max(4.0, unitsPerPixel / 2);
    if (IconRegion.Grown(line).Contains(u, v) && !IconRegion.Grown(-line).Contains(u, v))
        paint.Over(RegionFrame);
    // Handles only where they are more than a smudge; the pointer hides the dragged one.
    if (unitsPerPixel <= 8) {
        const double half = 9;
        const double us[] = {IconRegion.Left, (IconRegion.Left + IconRegion.Right) / 2,
                             IconRegion.Right};
        const double vs[] = {IconRegion.Top, (IconRegion.Top + IconRegion.Bottom) / 2,
                             IconRegion.Bottom};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const bool handle = (i != 1 || j != 1) && (i != 2 || j != 2);
                if (handle && std::abs(u - us[i]) <= half && std::abs(v - vs[j]) <= half)
                    paint.Over(RegionFrame);
            }
        }
    }
    const double edge = std::max(3.0, unitsPerPixel / 2);
    if (OnPointer(u, v, line, edge))
        paint.Over(PointerEdge);
    if (OnPointer(u, v, line, 0))
        paint.Over(PointerInk);

    if (paint.A <= 0)
        return 0;
    return qRgba(static_cast<int>(paint.R / paint.A * 255 + 0.5),
                 static_cast<int>(paint.G / paint.A * 255 + 0.5),
                 static_cast<int>(paint.B / paint.A * 255 + 0.5),
                 static_cast<int>(paint.A * 255 + 0.5));
}

QImage DrawIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    const double unitsPerPixel = 256.0 / side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < IconSamples; ++sy) {
                for (int sx = 0; sx < IconSamples; ++sx) {
                    const double u = (x + (sx + 0.5) / IconSamples) * unitsPerPixel;
                    const double v = (y + (sy + 0.5) / IconSamples) * unitsPerPixel;
                    const QRgb sample = IconSample(u, v, unitsPerPixel);
                    const double alpha = qAlpha(sample) / 255.0;
                    r += qRed(sample) * alpha;
                    g += qGreen(sample) * alpha;
                    b += qBlue(sample) * alpha;
                    a += alpha;
                }
            }
            if (a <= 0) {
                image.setPixel(x, y, 0);
                continue;
            }
            constexpr double samples = IconSamples * IconSamples;
            image.setPixel(x, y,
                           qRgba(static_cast<int>(r / a + 0.5), static_cast<int>(g / a + 0.5),
                                 static_cast<int>(b / a + 0.5),
                                 static_cast<int>(a / samples * 255 + 0.5)));
        }
    }
    return image;
}

// The icon theme's layout: <folder>/<n>x<n>/apps/tolvascreenshot.png.
bool WriteIcons(const QDir& folder) {
    for (int side : IconSizes) {
        const QString size = QStringLiteral("%1x%1/apps").arg(side);
        const auto png = PngFile(DrawIcon(side));
        if (!folder.mkpath(size) || !png) {
            std::fprintf(stderr, "make-artwork: cannot draw the %d-pixel icon\n", side);
            return false;
        }
        if (!WriteFile(folder.filePath(size + "/tolvascreenshot.png"), *png))
            return false;
    }
    return true;
}

// ---- Bitmaps ------------------------------------------------------------------------------

// A 24-bit Windows bitmap: file and info headers, rows bottom first, each padded to 4 bytes.
QByteArray BmpFile(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = stride * height;

    QByteArray out("BM");
    PutU32(out, 14 + 40 + pixelBytes);
    PutU32(out, 0); // reserved
    PutU32(out, 14 + 40);
    PutU32(out, 40);
    PutU32(out, width);
    PutU32(out, height);
    PutU16(out, 1);
    PutU16(out, 24);
    PutU32(out, 0); // uncompressed
    PutU32(out, pixelBytes);
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0); // resolution and palette: unused
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            row[3 * x] = static_cast<char>(qBlue(pixel));
            row[3 * x + 1] = static_cast<char>(qGreen(pixel));
            row[3 * x + 2] = static_cast<char>(qRed(pixel));
        }
        out.append(row);
    }
    return out;
}

// ---- The tool bars ------------------------------------------------------------------------

// Shapes in pixel units, (0, 0) the top-left corner of the picture; each shape says which
// sample points it covers.
using Shape = std::function<bool(double u, double v)>;

struct Layer {
    QRgb Colour;
    Shape Covers;
};

double SegmentDistance(double u, double v, double au, double av, double bu, double bv) {
    const double du = bu - au, dv = bv - av;
    const double t = std::clamp(((u - au) * du + (v - av) * dv) / (du * du + dv * dv), 0.0, 1.0);
    const double pu = au + t * du - u, pv = av + t * dv - v;
    return std::sqrt(pu * pu + pv * pv);
}

// A stroke of the given half width from a to b, with round ends.
Shape Stroke(double au, double av, double bu, double bv, double half) {
    return [=](double u, double v) { return SegmentDistance(u, v, au, av, bu, bv) <= half; };
}

Shape Triangle(double au, double av, double bu, double bv, double cu, double cv) {
    return [=](double u, double v) {
        const auto side = [&](double pu, double pv, double qu, double qv) {
            return (qu - pu) * (v - pv) - (qv - pv) * (u - pu);
        };
        const double s1 = side(au, av, bu, bv), s2 = side(bu, bv, cu, cv),
                     s3 = side(cu, cv, au, av);
        return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
    };
}

Shape Rect(const Box& box) {
    return [=](double u, double v) { return box.Contains(u, v); };
}

// An outline of the given width just inside the box.
Shape Frame(const Box& box, double width) {
    return
        [=](double u, double v) { return box.Contains(u, v) && !box.Grown(-width).Contains(u, v); };
}

Shape Disc(double cu, double cv, double radius) {
    return [=](double u, double v) { return InCircle(u, v, cu, cv, radius); };
}

// The ring of an ellipse, half the given width to either side of its outline.
Shape EllipseRing(double cu, double cv, double ru, double rv, double half) {
    return [=](double u, double v) {
        const double du = (u - cu) / ru, dv = (v - cv) / rv;
        return std::abs(std::sqrt(du * du + dv * dv) - 1) * std::min(ru, rv) <= half;
    };
}

// The layers painted in order over a clear picture, 4 x 4 samples a pixel.
QImage DrawLayers(int width, int height, const std::vector<Layer>& layers) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < IconSamples; ++sy) {
                for (int sx = 0; sx < IconSamples; ++sx) {
                    const double u = x + (sx + 0.5) / IconSamples;
                    const double v = y + (sy + 0.5) / IconSamples;
                    Paint paint;
                    for (const Layer& layer : layers) {
                        if (layer.Covers(u, v))
                            paint.Over(layer.Colour);
                    }
                    r += paint.R;
                    g += paint.G;
                    b += paint.B;
                    a += paint.A;
                }
            }
            if (a <= 0) {
                image.setPixel(x, y, 0);
                continue;
            }
            constexpr double samples = IconSamples * IconSamples;
            image.setPixel(x, y,
                           qRgba(static_cast<int>(r / a * 255 + 0.5),
                                 static_cast<int>(g / a * 255 + 0.5),
                                 static_cast<int>(b / a * 255 + 0.5),
                                 static_cast<int>(a / samples * 255 + 0.5)));
        }
    }
    return image;
}

constexpr int ButtonWidth = 22;
constexpr int ButtonHeight = 20;
constexpr int FinishWidth = 53;
constexpr int SizeButtonSide = 24;

constexpr QRgb IconInk = 0xff1f4e8c;
constexpr QRgb UndoGreen = 0xff2e9d3a;
constexpr QRgb CloseRed = 0xffd93025;
constexpr QRgb HandleBrown = 0xff9a6233;
constexpr QRgb FerruleGrey = 0xff9aa5b1;
constexpr QRgb DiskBlue = 0xff2a5599;
constexpr QRgb ShutterGrey = 0xffc9d1d9;
constexpr QRgb LabelWhite = 0xfff6f8fa;
constexpr QRgb DotBlue = 0xff1f3f8f;

QImage RectangleIcon() {
    return DrawLayers(ButtonWidth, ButtonHeight, {{IconInk, Frame({5, 4, 17, 16}, 2)}});
}

QImage EllipseIcon() {
    return DrawLayers(ButtonWidth, ButtonHeight, {{IconInk, EllipseRing(11, 10, 6.5, 5.5, 1)}});
}

// Up and to the right, the head at the upper end.
QImage ArrowIcon() {
    return DrawLayers(ButtonWidth, ButtonHeight,
                      {{IconInk, Stroke(5, 16, 13, 8, 1.1)},
                       {IconInk, Triangle(17.5, 3.5, 15.5, 10.5, 10.5, 5.5)}});
}

QImage LetterIcon() {
    return DrawLayers(ButtonWidth, ButtonHeight,
                      {{IconInk, Stroke(6, 16, 11, 4, 1.2)},
                       {IconInk, Stroke(16, 16, 11, 4, 1.2)},
                       {IconInk, Stroke(8, 12, 14, 12, 0.9)}});
}

// A handle down to the left, a metal ferrule and the bristles' pointed tip.
QImage BrushIcon() {
    return DrawLayers(ButtonWidth, ButtonHeight,
                      {{HandleBrown, Stroke(18, 2.5, 12.5, 8, 1.4)},
                       {FerruleGrey, Stroke(12.5, 8, 10, 10.5, 1.8)},
                       {IconInk, Disc(8, 12.5, 2.4)},
                       {IconInk, Triangle(4, 17, 6, 10.5, 10.5, 14.5)}});
}

// A disk with the top right corner cut, the metal shutter at the top, the label below.
QImage DiskIcon() {
    return DrawLayers(ButtonWidth, ButtonHeight,
                      {{DiskBlue,
                        [](double u, double v) {
                            return Box{4, 2, 18, 18}.Contains(u, v) && u - v < 13;
                        }},
                       {ShutterGrey, Rect({7, 2, 14, 7})},
                       {DiskBlue, Rect({11, 3, 13, 6})},
                       {LabelWhite, Rect({6, 10, 16, 18})},
                       {0xffa0aab4, Rect({7.5, 12, 14.5, 13})},
                       {0xffa0aab4, Rect({7.5, 14.5, 14.5, 15.5})}});
}

QImage UndoIcon() {
    return DrawLayers(
        ButtonWidth, ButtonHeight,
        {{UndoGreen, Triangle(3, 10, 10, 3.5, 10, 16.5)}, {UndoGreen, Rect({9, 7.5, 19, 12.5})}});
}

QImage CloseIcon() {
    return DrawLayers(
        ButtonWidth, ButtonHeight,
        {{CloseRed, Stroke(6, 5, 16, 15, 1.6)}, {CloseRed, Stroke(16, 5, 6, 15, 1.6)}});
}

QImage TickIcon() {
    return DrawLayers(
        ButtonWidth, ButtonHeight,
        {{UndoGreen, Stroke(5, 10, 9, 14, 1.6)}, {UndoGreen, Stroke(9, 14, 17, 5, 1.6)}});
}

QImage DotIcon(double radius) {
    return DrawLayers(SizeButtonSide, SizeButtonSide, {{DotBlue, Disc(12, 12, radius)}});
}

// A light blue button face with a rounded border; pressed is a shade deeper than hover.
QImage ButtonFace(int width, int height, bool pressed) {
    const Box whole{0, 0, double(width), double(height)};
    const QRgb border = pressed ? 0xff569de5 : 0xff7eb4ea;
    const QRgb fill = pressed ? 0xffc4e0f7 : 0xffe5f1fb;
    return DrawLayers(
        width, height,
        {{border, [=](double u, double v) { return InRoundedBox(u, v, whole, 3); }},
         {fill, [=](double u, double v) { return InRoundedBox(u, v, whole.Grown(-1), 2); }}});
}

// The tool bars' panel: light blue from top to bottom, darker at the window's edge.
constexpr QRgb PanelTop = 0xffeef5fc;
constexpr QRgb PanelBottom = 0xffd2e4f6;
constexpr QRgb PanelEdge = 0xff8fb3dc;
constexpr QRgb SeparatorDark = 0xffa6c2e2;
constexpr QRgb SeparatorLight = 0xffffffff;
constexpr QRgb Fuchsia = 0xffff00ff;

QRgb PanelAt(int y, int height) {
    return Mix(PanelTop, PanelBottom, double(y) / std::max(1, height - 1));
}

// The skin mask: the window is the mask less its fuchsia one-pixel border and the corner
// pixels just inside it, so the window's outline is a rectangle inset by one pixel with its
// corners cut. Thin separators stand at the given columns.
QImage DrawSkin(int width, int height, std::initializer_list<int> separators) {
    QImage image(width, height, QImage::Format_RGB32);
    const int right = width - 2, bottom = height - 2; // the window's last column and row
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool border = x == 0 || y == 0 || x > right || y > bottom;
            const bool corner = (x == 1 || x == right) && (y == 1 || y == bottom);
            if (border || corner) {
                image.setPixel(x, y, Fuchsia);
                continue;
            }
            const bool edge = x == 1 || x == right || y == 1 || y == bottom;
            image.setPixel(x, y, edge ? PanelEdge : PanelAt(y, height));
        }
    }
    for (int x : separators) {
        for (int y = 5; y <= bottom - 4; ++y) {
            image.setPixel(x, y, SeparatorDark);
            image.setPixel(x + 1, y, SeparatorLight);
        }
    }
    return image;
}

// The picker's palette: sixteen 11 x 11 cells in two rows of eight, 15 pixels apart, from
// (34, 5); a framed place for the current-colour swatch at (3, 6, 27, 30). Its background is
// the panel where the colour box lies on it (one row down the skin).
constexpr int PaletteWidth = 154;
constexpr int PaletteHeight = 37;
constexpr int PaletteSkinHeight = 39;
constexpr QRgb PaletteColours[16] = {
    0xff000000, 0xff808080, 0xffff0000, 0xffff8000, 0xffffff00, 0xff00c000, 0xff00ffff, 0xff0000ff,
    0xffffffff, 0xffc0c0c0, 0xff800000, 0xff804000, 0xff808000, 0xff006000, 0xff800080, 0xff000080};
constexpr QRgb CellFrame = 0xff9aa5b1;

void FillBox(QImage& image, int left, int top, int right, int bottom, QRgb colour) {
    FillRect(image, left, top, right - left, bottom - top, colour);
}

QImage DrawPalette() {
    QImage image(PaletteWidth, PaletteHeight, QImage::Format_RGB32);
    for (int y = 0; y < PaletteHeight; ++y)
        FillRect(image, 0, y, PaletteWidth, 1, PanelAt(y + 1, PaletteSkinHeight));
    FillBox(image, 2, 5, 28, 31, CellFrame);
    FillBox(image, 3, 6, 27, 30, LabelWhite);
    for (int i = 0; i < 16; ++i) {
        const int left = 34 + 15 * (i % 8), top = i < 8 ? 5 : 20;
        FillBox(image, left - 1, top - 1, left + 12, top + 12, CellFrame);
        FillBox(image, left, top, left + 11, top + 11, PaletteColours[i]);
    }
    return image;
}

struct Picture {
    const char* Name;
    std::function<QImage()> Draw;
};

// The form pictures, by the names the form resources give them.
const std::vector<Picture>& FormPictures() {
    static const std::vector<Picture> pictures = {
        {"capturetool-skin.bmp",
         [] {
             return DrawSkin(299, 28, {138, 204});
         }},
        {"colortool-skin.bmp", [] { return DrawSkin(250, 39, {83}); }},
        {"rectangle.png", RectangleIcon},
        {"ellipse.png", EllipseIcon},
        {"arrow.png", ArrowIcon},
        {"text.png", LetterIcon},
        {"brush.png", BrushIcon},
        {"save.png", DiskIcon},
        {"undo.png", UndoIcon},
        {"close.png", CloseIcon},
        {"finish.png", TickIcon},
        {"button-down.png", [] { return ButtonFace(ButtonWidth, ButtonHeight, true); }},
        {"button-over.png", [] { return ButtonFace(ButtonWidth, ButtonHeight, false); }},
        {"finish-down.png", [] { return ButtonFace(FinishWidth, ButtonHeight, true); }},
        {"finish-over.png", [] { return ButtonFace(FinishWidth, ButtonHeight, false); }},
        {"size-small.png", [] { return DotIcon(2); }},
        {"size-middle.png", [] { return DotIcon(3.5); }},
        {"size-big.png", [] { return DotIcon(5.5); }},
        {"size-down.png", [] { return ButtonFace(SizeButtonSide, SizeButtonSide, true); }},
        {"size-over.png", [] { return ButtonFace(SizeButtonSide, SizeButtonSide, false); }},
    };
    return pictures;
}

bool WriteFormPictures(const QDir& folder) {
    for (const Picture& picture : FormPictures()) {
        const QImage image = picture.Draw();
        const QString name = QString::fromLatin1(picture.Name);
        std::optional<QByteArray> bytes;
        if (name.endsWith(".bmp"))
            bytes = BmpFile(image);
        else
            bytes = PngFile(image);
        if (!bytes) {
            std::fprintf(stderr, "make-artwork: cannot draw %s\n", picture.Name);
            return false;
        }
        if (!WriteFile(folder.filePath(name), *bytes))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: make-artwork <images folder> <icons folder> <form pictures folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QDir icons(QString::fromLocal8Bit(argv[2]));
    const QDir pictures(QString::fromLocal8Bit(argv[3]));
    for (const QDir& made : {folder, icons, pictures}) {
        if (!made.mkpath(".")) {
            std::fprintf(stderr, "make-artwork: cannot create %s\n", qPrintable(made.path()));
            return 1;
        }
    }
    const auto glass = PngFile(DrawGlass());
    if (!glass) {
        std::fprintf(stderr, "make-artwork: cannot compress glass.png\n");
        return 1;
    }
    const bool written = WriteFile(folder.filePath("copyscreen.ani"), AniFile()) &&
                         WriteFile(folder.filePath("glass.png"), *glass) &&
                         WriteFile(folder.filePath("color.bmp"), BmpFile(DrawPalette())) &&
                         WriteIcons(icons) && WriteFormPictures(pictures);
    return written ? 0 : 1;
}
