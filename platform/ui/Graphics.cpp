#include "platform/ui/Graphics.h"
#include "platform/ui/LineGlyphs.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Rectangles that do not meet collapse to zero size instead of turning inside out: columns 0 to 10
// and 20 to 30 give Left 20 and Right 10, and Right is then raised to 20. Width and Height of the
// result are therefore never negative.
TRect Intersect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
    if (r.Right < r.Left)
        r.Right = r.Left;
    if (r.Bottom < r.Top)
        r.Bottom = r.Top;
    return r;
}

bool IsEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

TRect ImageRect(const QImage& image) {
    return {0, 0, image.width(), image.height()};
}

// The rows of a 32-bit image, found once per drawing call: each write access to an image
// first checks whether it must detach, which costs more than a short row's work.
template <class Image> class RowsOf {
    using Byte = std::conditional_t<std::is_const_v<Image>, const uchar, uchar>;
    using Pixel = std::conditional_t<std::is_const_v<Image>, const QRgb, QRgb>;

public:
    explicit RowsOf(Image& image) : FBits(Bits(image)), FStride(image.bytesPerLine()) {}
    Pixel* operator[](int y) const { return reinterpret_cast<Pixel*>(FBits + y * FStride); }

private:
    static Byte* Bits(Image& image) {
        if constexpr (std::is_const_v<Image>)
            return image.constBits();
        else
            return image.bits();
    }
    Byte* FBits;
    qsizetype FStride;
};
template <class Image> RowsOf(Image&) -> RowsOf<Image>;

} // namespace

// The two system colours are matched first, as their values are names and not channel bytes. Other
// values hold red in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QRgb ColorToRgb(TColor color) {
    switch (static_cast<std::uint32_t>(color)) {
    case static_cast<std::uint32_t>(clHighlight):
        return qRgb(0, 120, 215);
    case static_cast<std::uint32_t>(clBtnFace):
        return qRgb(240, 240, 240);
    default:
        return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
}

// Drops alpha and returns plain channel bytes, so a system colour sent through ColorToRgb comes
// back as its RGB value, not as its name.
TColor RgbToColor(QRgb rgb) {
    return qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16);
}

// The rectangle is kept as given and cut to the target at each use, so it may reach past the
// image. An empty one blocks drawing, unlike ClearClip, which lifts the limit.
void TCanvas::SetClipRect(const TRect& clip) {
    FClip = clip;
    FClipped = true;
}

void TCanvas::ClearClip() {
    FClipped = false;
}

TRect TCanvas::ClipRect() const {
    if (!FTarget)
        return {};
    return FClipped ? Intersect(ImageRect(*FTarget), FClip) : ImageRect(*FTarget);
}

// Reports only pixels that can have changed: the part inside target and clip, and nothing if that
// is empty. Callers may therefore pass a generous rectangle.
void TCanvas::Changed(const TRect& rect) {
    if (!OnChange)
        return;
    const TRect r = Clip(rect);
    if (!IsEmpty(r))
        OnChange(r);
}

// Without a target the result is empty, so callers that test IsEmpty on it need no separate check
// before they touch FTarget.
TRect TCanvas::Clip(const TRect& rect) const {
    if (!FTarget)
        return {};
    TRect r = Intersect(rect, ImageRect(*FTarget));
    return FClipped ? Intersect(r, FClip) : r;
}

void TCanvas::Fill(const TRect& rect, QRgb rgb) {
    const TRect r = Clip(rect);
    if (IsEmpty(r))
        return;
    const RowsOf rows(*FTarget);
    for (int y = r.Top; y < r.Bottom; ++y)
        std::fill_n(rows[y] + r.Left, r.Width(), rgb | 0xFF000000u);
}

void TCanvas::DottedOutline(int left, int top, int right, int bottom, QRgb rgb) {
    // One pixel on, one off, counted along each edge from its start.
    for (int x = left; x < right; x += 2) {
        Fill({x, top, x + 1, top + 1}, rgb);
        Fill({x, bottom - 1, x + 1, bottom}, rgb);
    }
    for (int y = top; y < bottom; y += 2) {
        Fill({left, y, left + 1, y + 1}, rgb);
        Fill({right - 1, y, right, y + 1}, rgb);
    }
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top)
        return;
    // The dotted outline leaves its gaps untouched, so the brush fills only the inside and what
    // lay under the edge shows between the dots.
    if (Pen.Style == psDot) {
        if (Brush.Style == bsSolid)
            Fill({left + 1, top + 1, right - 1, bottom - 1}, ColorToRgb(Brush.Color));
        DottedOutline(left, top, right, bottom, ColorToRgb(Pen.Color));
    } else if (Pen.Style == psClear) {
        // With no outline the shape is one pixel smaller at the right and bottom: Rectangle(0, 0,
        // 10, 10) fills 9 by 9 pixels, columns and rows 0 to 8.
        if (Brush.Style == bsSolid)
            Fill({left, top, right - 1, bottom - 1}, ColorToRgb(Brush.Color));
    } else {
        if (Brush.Style == bsSolid)
            Fill({left + 1, top + 1, right - 1, bottom - 1}, ColorToRgb(Brush.Color));
        const QRgb pen = ColorToRgb(Pen.Color);
        Fill({left, top, right, top + 1}, pen);
        Fill({left, bottom - 1, right, bottom}, pen);
        Fill({left, top, left + 1, bottom}, pen);
        Fill({right - 1, top, right, bottom}, pen);
    }
    Changed({left, top, right, bottom});
}

void TCanvas::LineTo(int x, int y) {
    const TPoint from = FPenPos;
    // The position moves even when nothing is drawn, so a chain of lines continues from the right
    // point with a clear pen or no target.
    FPenPos = {x, y};
    if (!FTarget || FTarget->isNull() || Pen.Style == psClear)
        return;
    const TRect clip = ClipRect();
    const int width = std::max(1, Pen.Width);
    {
        // The block ends the painter before Changed runs, so a change handler finds the image with
        // no painter active on it.
        QPainter painter(FTarget);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipRect(clip.Left, clip.Top, clip.Width(), clip.Height());
        // Wide pens end and join round, as geometric pens do.
        QPen pen(QColor::fromRgb(ColorToRgb(Pen.Color)), width > 1 ? width : 0, Qt::SolidLine,
                 Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawLine(from.X, from.Y, x, y);
    }
    // Half the pen width plus a margin for the round ends: a width of 5 reaches 4 pixels beyond
    // the end points on each side.
    const int reach = width / 2 + 2;
    Changed({std::min(from.X, x) - reach, std::min(from.Y, y) - reach,
             std::max(from.X, x) + reach + 1, std::max(from.Y, y) + reach + 1});
}

void TCanvas::FillRect(const TRect& rect) {
    if (Brush.Style != bsSolid)
        return;
    Fill(rect, ColorToRgb(Brush.Color));
    Changed(rect);
}

// The same-size copy, row by row, when the source holds every pixel read: the common case
// of cutting a region out of a snapshot, a whole screen at once. False, with nothing done,
// when some pixel lies outside the source and must read as black.
bool TCanvas::CopyUnscaled(const TRect& d, const QImage& src, int dx, int dy) {
    if (d.Left + dx < 0 || d.Top + dy < 0 || d.Right + dx > src.width() ||
        d.Bottom + dy > src.height())
        return false;
    const RowsOf inRows(src);
    const RowsOf outRows(*FTarget);
    for (int y = d.Top; y < d.Bottom; ++y) {
        const QRgb* in = inRows[y + dy] + d.Left + dx;
        QRgb* out = outRows[y] + d.Left;
        for (int i = 0; i < d.Width(); ++i)
            out[i] = in[i] | 0xFF000000u;
    }
    return true;
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    const TRect d = Clip(dest);
    if (IsEmpty(d) || IsEmpty(sourceRect) || !source.FTarget)
        return;
    const QImage& src = *source.FTarget;
    const int dw = dest.Width(), dh = dest.Height();
    const int sw = sourceRect.Width(), sh = sourceRect.Height();
    if (dw == sw && dh == sh &&
        CopyUnscaled(d, src, sourceRect.Left - dest.Left, sourceRect.Top - dest.Top)) {
        Changed(d);
        return;
    }
    // Source column for each destination column of the clipped area; -1 reads as black.
    std::vector<int> columns(d.Width());
    for (int x = d.Left; x < d.Right; ++x) {
        const int sx =
            sourceRect.Left + static_cast<int>(static_cast<long long>(x - dest.Left) * sw / dw);
        columns[x - d.Left] = (sx >= 0 && sx < src.width()) ? sx : -1;
    }
    const RowsOf inRows(src);
    const RowsOf outRows(*FTarget);
    int lastSy = INT_MIN;
    for (int y = d.Top; y < d.Bottom; ++y) {
        const int sy =
            sourceRect.Top + static_cast<int>(static_cast<long long>(y - dest.Top) * sh / dh);
        QRgb* out = outRows[y] + d.Left;
        if (sy == lastSy) {
            // Enlarged, rows repeat: the one above is this one.
            std::memcpy(out, outRows[y - 1] + d.Left, sizeof(QRgb) * d.Width());
            continue;
        }
        lastSy = sy;
        if (sy < 0 || sy >= src.height()) {
            std::fill_n(out, d.Width(), 0xFF000000u);
            continue;
        }
        const QRgb* in = inRows[sy];
        for (int i = 0; i < d.Width(); ++i)
            out[i] = columns[i] < 0 ? 0xFF000000u : (in[columns[i]] | 0xFF000000u);
    }
    Changed(d);
}

void TCanvas::Draw(int x, int y, const QImage& picture) {
    if (!FTarget || picture.isNull())
        return;
    const TRect r = Clip({x, y, x + picture.width(), y + picture.height()});
    if (IsEmpty(r))
        return;
    {
        QPainter painter(FTarget);
        // The painter does the clipping, so the picture is still placed at its full x and y and
        // its visible part stays aligned.
        painter.setClipRect(r.Left, r.Top, r.Width(), r.Height());
        painter.drawImage(x, y, picture);
    }
    Changed(r);
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    if (!graphic.Empty())
        Draw(x, y, graphic.Image());
}

int TCanvas::TextWidth(const QString& text) const {
    return Resolved().Metrics.horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString&) const {
    return Resolved().Metrics.height();
}

// Adding half the divisor rounds to the nearest point. The sign of Height is ignored, so the
// result is never negative.
int TFont::Size() const {
    const int pixels = Height < 0 ? -Height : Height;
    return (pixels * 72 + FontPixelsPerInch / 2) / FontPixelsPerInch;
}

// Stores a negative height, the Windows convention for character height without the leading above
// it. The 36 is half of 72, for rounding to the nearest pixel.
void TFont::SetSize(int points) {
    Height = -((points * FontPixelsPerInch + 36) / 72);
}

QFont TCanvas::QtFont() const {
    return Resolved().Font;
}

const TCanvas::ResolvedFont& TCanvas::Resolved() const {
    if (FResolved && FResolved->Name == Font.Name && FResolved->Height == Font.Height)
        return *FResolved;
    QFont font(Font.Name);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(Font.Height < 0 ? -Font.Height : std::max(1, Font.Height));
    // Crisp, repeatable glyphs like the original platform's bitmap fonts.
    font.setStyleStrategy(QFont::NoAntialias);
    FResolved.emplace(ResolvedFont{Font.Name, Font.Height, font, QFontMetrics(font),
                                   std::make_shared<LineGlyphs>(font)});
    return *FResolved;
}

void TCanvas::TextOut(int x, int y, const QString& text) {
    if (!FTarget || text.isEmpty())
        return;
    const QFont& font = Resolved().Font;
    const QFontMetrics& metrics = Resolved().Metrics;
    // Shaping is the costly part of text: a line that cannot reach the clip is not shaped.
    // No character, from whichever font, advances further than twice the line's height.
    const qsizetype reach = text.size() * std::max(metrics.maxWidth(), 2 * metrics.height());
    if (IsEmpty(Clip({x, y, int(std::min<qsizetype>(x + reach, INT_MAX)), y + metrics.height()})))
        return;
    // On the baseline of the font's rounded ascent, where a plain line of text stands.
    if (const std::optional<LineGlyphs::Line> plain = Resolved().Glyphs->Place(text)) {
        WriteLine({x, y, x + qRound(plain->Width), y + metrics.height()}, [&](QPainter& painter) {
            painter.drawGlyphRun(QPointF(x, y + metrics.ascent()), plain->Glyphs);
        });
        return;
    }
    // Shaped once, for both its width and its glyphs.
    QTextLayout layout(text, font);
    QTextLine line = LayOutOneLine(layout);
    line.setPosition(QPointF(0, metrics.ascent() - line.ascent()));
    WriteLine({x, y, x + qRound(line.naturalTextWidth()), y + metrics.height()},
              [&](QPainter& painter) { layout.draw(&painter, QPointF(x, y)); });
}

// The cell of a line over the brush, and the line's glyphs in the font's colour.
void TCanvas::WriteLine(const TRect& cell, const std::function<void(QPainter&)>& drawGlyphs) {
    FillRect(cell);
    const TRect clip = Clip(cell);
    if (IsEmpty(clip))
        return;
    {
        QPainter painter(FTarget);
        painter.setClipRect(clip.Left, clip.Top, clip.Width(), clip.Height());
        painter.setPen(QColor::fromRgb(ColorToRgb(Font.Color)));
        drawGlyphs(painter);
    }
    Changed(cell);
}

TRect TCanvas::SamePlaceArea(const TRect& rect, const TCanvas& source) const {
    return source.FTarget ? Intersect(Clip(rect), ImageRect(*source.FTarget)) : TRect{};
}

void TCanvas::AlphaBlendFrom(const TRect& rect, const TCanvas& source, int alpha) {
    const TRect r = SamePlaceArea(rect, source);
    if (IsEmpty(r))
        return;
    alpha = std::clamp(alpha, 0, 255);
    const QImage& src = *source.FTarget;
    if (alpha == 255) {
        const RowsOf inRows(src);
        const RowsOf outRows(*FTarget);
        for (int y = r.Top; y < r.Bottom; ++y)
            std::memcpy(outRows[y] + r.Left, inRows[y] + r.Left, sizeof(QRgb) * r.Width());
        Changed(r);
        return;
    }
    // Each term is truncated on its own, as the blend is defined.
    std::array<std::uint8_t, 256> fromSource{}, fromDest{};
    for (int v = 0; v < 256; ++v) {
        fromSource[v] = static_cast<std::uint8_t>(v * alpha / 255);
        fromDest[v] = static_cast<std::uint8_t>(v * (255 - alpha) / 255);
    }
    const RowsOf inRows(src);
    const RowsOf outRows(*FTarget);
    for (int y = r.Top; y < r.Bottom; ++y) {
        const QRgb* in = inRows[y] + r.Left;
        QRgb* out = outRows[y] + r.Left;
        for (int i = 0; i < r.Width(); ++i) {
            const QRgb s = in[i], d = out[i];
            out[i] = qRgb(fromSource[qRed(s)] + fromDest[qRed(d)],
                          fromSource[qGreen(s)] + fromDest[qGreen(d)],
                          fromSource[qBlue(s)] + fromDest[qBlue(d)]);
        }
    }
    Changed(r);
}

namespace {

// One pixel darkened to v * alpha / 255 in each channel, rounded down. Red and blue share
// one multiplication in lanes of 16 bits: a product is at most 255 * 255 and never carries
// into the next lane. For x <= 255 * 255, x / 255 is (x + 1 + (x >> 8)) >> 8 exactly.
inline QRgb Darkened(QRgb p, std::uint32_t alpha) {
    std::uint32_t redBlue = (p & 0x00ff00ffu) * alpha;
    redBlue = ((redBlue + 0x00010001u + ((redBlue >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    std::uint32_t green = ((p >> 8) & 0xffu) * alpha;
    green = (green + 1 + (green >> 8)) >> 8;
    return 0xff000000u | redBlue | green << 8;
}

#ifdef __SSE2__
// Darkened for each of eight channels of 16 bits.
inline __m128i Darkened16(__m128i channels, __m128i alpha) {
    const __m128i x = _mm_mullo_epi16(channels, alpha);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)),
                          8);
}
#endif

// Four pixels at a time where the processor can: each channel widened to 16 bits, where
// its product with alpha fits.
void DarkenRow(const QRgb* in, QRgb* out, int width, std::uint32_t alpha) {
    int x = 0;
#ifdef __SSE2__
    const __m128i a = _mm_set1_epi16(static_cast<short>(alpha));
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; x + 4 <= width; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i low = Darkened16(_mm_unpacklo_epi8(p, zero), a);
        const __m128i high = Darkened16(_mm_unpackhi_epi8(p, zero), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_or_si128(_mm_packus_epi16(low, high), opaque));
    }
#endif
    for (; x < width; ++x)
        out[x] = Darkened(in[x], alpha);
}

// A screenful of rows is shared out to helper threads: written into fresh pages, as the
// window's first frame is, it costs mostly page faults, and those proceed side by side.
constexpr long long BandedPixels = 1 << 20;
constexpr unsigned MostRowBands = 8;

// One band per processor, within bounds.
int RowBands() {
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, MostRowBands));
}

// Rows numbered from 0 to rowCount, holding `pixels` in all, each band handed to `rows`
// as the numbers [from, to).
void InRowBands(int rowCount, long long pixels, const std::function<void(int, int)>& rows) {
    const int bands = pixels >= BandedPixels ? RowBands() : 1;
    const int firstEnd = rowCount / bands;
    // The rows from here on are this thread's unless a helper takes them.
    int untaken = firstEnd;
    std::vector<std::thread> helpers;
    for (int band = 1; band < bands; ++band) {
        const int end = static_cast<int>(static_cast<long long>(rowCount) * (band + 1) / bands);
        try {
            helpers.emplace_back(rows, untaken, end);
        } catch (const std::system_error&) {
            break; // no more threads
        }
        untaken = end;
    }
    rows(0, firstEnd);
    rows(untaken, rowCount);
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace

void TCanvas::DarkenFrom(const TRect& rect, const TCanvas& source, int alpha) {
    DarkenFrom(std::vector<TRect>{rect}, source, alpha);
}

void TCanvas::DarkenFrom(const std::vector<TRect>& rects, const TCanvas& source, int alpha) {
    std::vector<TRect> areas;
    // The rows of all the areas are numbered one area after another; area k's first row
    // has number firstRow[k], and firstRow.back() is the count.
    std::vector<int> firstRow{0};
    long long pixels = 0;
    for (const TRect& rect : rects) {
        const TRect r = SamePlaceArea(rect, source);
        if (IsEmpty(r))
            continue;
        areas.push_back(r);
        firstRow.push_back(firstRow.back() + r.Height());
        pixels += static_cast<long long>(r.Width()) * r.Height();
    }
    if (areas.empty())
        return;
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0, 255));
    // The rows are found here, on the calling thread: a write access to an image may
    // detach it.
    const RowsOf in(std::as_const(*source.FTarget));
    const RowsOf out(*FTarget);
    const auto darkenRows = [&](int from, int to) {
        std::size_t k = std::size_t(std::upper_bound(firstRow.begin(), firstRow.end(), from) -
                                    firstRow.begin() - 1);
        for (int n = from; n < to; ++n) {
            while (n >= firstRow[k + 1])
                ++k;
            const TRect& r = areas[k];
            const int y = r.Top + n - firstRow[k];
            DarkenRow(in[y] + r.Left, out[y] + r.Left, r.Width(), a);
        }
    };
    InRowBands(firstRow.back(), pixels, darkenRows);
    for (const TRect& r : areas)
        Changed(r);
}

// Reads straight from the target and ignores the clip; a point outside the image, or no target,
// gives black.
TColor TCanvas::Pixels(int x, int y) const {
    if (!FTarget || x < 0 || y < 0 || x >= FTarget->width() || y >= FTarget->height())
        return clBlack;
    return RgbToColor(FTarget->pixel(x, y));
}

// An unchanged size keeps the pixels; a new size discards them and starts all white. A width or
// height of zero or less leaves the bitmap empty.
void TBitmap::SetSize(int width, int height) {
    if (width == Width() && height == Height())
        return;
    if (width <= 0 || height <= 0) {
        FImage = QImage();
        return;
    }
    QImage resized(width, height, QImage::Format_RGB32);
    resized.fill(Qt::white);
    FImage = std::move(resized);
}

// Conversion keeps FImage in the 32-bit format that the row access of the canvas relies on.
void TBitmap::SetImage(QImage image) {
    FImage = image.format() == QImage::Format_RGB32 ? std::move(image)
                                                    : image.convertToFormat(QImage::Format_RGB32);
}

void TGraphic::LoadFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    // The file is read whole before decoding, and a decoding error is raised again with the path
    // in front, as the stream reader does not know the file name.
    TMemoryStream stream(file.readAll());
    try {
        LoadFromStream(stream);
    } catch (const Exception& error) {
        throw Exception(QStringLiteral("\"%1\": %2").arg(path, error.Message()));
    }
}

// Takes everything left in the stream, so nothing can follow the picture there. Qt tells the
// format from the data itself. The old image is replaced only after a successful read, so a
// failure leaves it in place.
void TBitmap::LoadFromStream(TStream& stream) {
    QByteArray data(stream.Remaining(), Qt::Uninitialized);
    stream.ReadBuffer(data.data(), data.size());
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        throw Exception(QStringLiteral("Bitmap image is not valid: %1").arg(reader.errorString()));
    SetImage(std::move(image));
}
