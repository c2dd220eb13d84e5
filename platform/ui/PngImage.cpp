/*
 * Holds a PNG picture as separate arrays of colour bytes, alpha, palette and palette transparency,
 * with rows packed without padding. Loading decodes through Qt into a temporary object and assigns
 * it to this one at the end. Image combines the arrays into one premultiplied QImage and keeps it
 * while FImageValid is set. Code that changes the arrays therefore has to call Invalidate, as the
 * methods here do.
 */
#include "platform/ui/PngImage.h"

#include "platform/ui/SysUtils.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cstring>

const char* const EPNGHeaderNotPresentText =
    "This operation is not valid because the current image contains no valid header.";

namespace {

constexpr unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The colour type that the file's header chunk names; -1 when there is no header.
int HeaderColorType(const QByteArray& data) {
    // 33 bytes are the 8-byte signature plus the whole header chunk: 4 length, 4 type, 13 data and
    // 4 CRC. The type thus starts at byte 12, and the colour type is at 16 + 4 width + 4 height +
    // 1 bit depth = 25.
    if (data.size() < 33 || std::memcmp(data.constData(), Signature, 8) != 0 ||
        std::memcmp(data.constData() + 12, "IHDR", 4) != 0)
        return -1;
    return static_cast<unsigned char>(data[25]);
}

} // namespace

void TPngImage::CreateBlank(int colorType, int bitDepth, int width, int height) {
    const bool known = colorType == COLOR_GRAYSCALE || colorType == COLOR_RGB ||
                       colorType == COLOR_PALETTE || colorType == COLOR_GRAYSCALEALPHA ||
                       colorType == COLOR_RGBALPHA;
    if (!known || bitDepth != 8 || width <= 0 || height <= 0)
        throw Exception(QStringLiteral("Invalid PNG image: colour type %1, bit depth %2, %3 x %4")
                            .arg(colorType)
                            .arg(bitDepth)
                            .arg(width)
                            .arg(height));
    FWidth = width;
    FHeight = height;
    FColorType = colorType;
    // The size_t factor comes first so that the whole product is computed in size_t.
    FColor.assign(size_t(BytesPerPixel()) * width * height, 0);
    const bool alpha = colorType == COLOR_GRAYSCALEALPHA || colorType == COLOR_RGBALPHA;
    // Alpha starts at 0, fully transparent. The array stays empty for the other colour types,
    // which is how AlphaScanline knows to return null.
    FAlpha.assign(alpha ? size_t(width) * height : 0, 0);
    // Always 256 entries for a palette image, so that any byte used as an index finds one.
    FPalette.assign(colorType == COLOR_PALETTE ? 256 : 0, qRgb(0, 0, 0));
    FTransparency.clear();
    Invalidate();
}

void TPngImage::LoadFromStream(TStream& stream) {
    QByteArray data(stream.Remaining(), Qt::Uninitialized);
    stream.ReadBuffer(data.data(), data.size());
    // Taken from the raw bytes because the decoded image may have a different format from the
    // file's.
    const int colorType = HeaderColorType(data);
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    if (colorType < 0 || image.isNull())
        throw Exception(
            QStringLiteral("The PNG image is not valid: %1")
                .arg(colorType < 0 ? QStringLiteral("no PNG header") : reader.errorString()));
    // Filled separately, so an exception up to the final Assign leaves the current picture as it
    // was.
    TPngImage loaded;
    // A palette file that Qt did not decode to indexed pixels has no indices to keep, so it is
    // stored as RGBA. The depth is 8 whatever the file's own, since the samples are stored as
    // bytes.
    loaded.CreateBlank(colorType == COLOR_PALETTE && image.format() != QImage::Format_Indexed8 &&
                               image.format() != QImage::Format_Mono &&
                               image.format() != QImage::Format_MonoLSB
                           ? COLOR_RGBALPHA
                           : colorType,
                       8, image.width(), image.height());
    if (loaded.FColorType == COLOR_PALETTE) {
        const QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
        const QList<QRgb> table = indexed.colorTable();
        // Palette colours are kept opaque; their alpha goes to FTransparency. Entries past the
        // file's table stay black.
        for (int i = 0; i < std::min<int>(table.size(), 256); ++i)
            loaded.FPalette[size_t(i)] = table[i] | 0xFF000000u;
        if (indexed.hasAlphaChannel()) {
            loaded.FTransparency.assign(table.size(), 255);
            for (int i = 0; i < int(table.size()); ++i)
                loaded.FTransparency[size_t(i)] = static_cast<std::uint8_t>(qAlpha(table[i]));
        }
        // Copies FWidth bytes per row, not the stride: QImage pads lines to 4 bytes, so a row of 5
        // pixels takes 8 there and 5 here.
        for (int y = 0; y < loaded.FHeight; ++y)
            std::memcpy(loaded.Scanline(y), indexed.constScanLine(y), size_t(loaded.FWidth));
    } else {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        const int bpp = loaded.BytesPerPixel();
        for (int y = 0; y < loaded.FHeight; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            std::uint8_t* colour = loaded.Scanline(y);
            std::uint8_t* alpha = loaded.AlphaScanline(y);
            for (int x = 0; x < loaded.FWidth; ++x) {
                if (bpp == 3) {
                    // Colour bytes are stored in B, G, R order, and Image reads them back in that
                    // order.
                    colour[3 * x] = static_cast<std::uint8_t>(qBlue(in[x]));
                    colour[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
                    colour[3 * x + 2] = static_cast<std::uint8_t>(qRed(in[x]));
                } else {
                    // qGray weighs the channels 11, 16 and 5 out of 32, so a pixel that is already
                    // grey keeps its value: 200 gives 6400 / 32 = 200.
                    colour[x] = static_cast<std::uint8_t>(qGray(in[x]));
                }
                if (alpha)
                    alpha[x] = static_cast<std::uint8_t>(qAlpha(in[x]));
            }
        }
    }
    Assign(loaded);
}

void TPngImage::Assign(const TPngImage& source) {
    if (&source == this)
        return;
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FColorType = source.FColorType;
    FColor = source.FColor;
    FAlpha = source.FAlpha;
    FPalette = source.FPalette;
    FTransparency = source.FTransparency;
    Invalidate();
}

std::uint8_t* TPngImage::Scanline(int y) {
    // The caller may write through the pointer, so the cached image is given up beforehand. After
    // a call to Image, fetch the row again before writing, or the change will not show.
    Invalidate();
    // as_const selects the const overload, which does the range check; without it this would call
    // itself.
    return const_cast<std::uint8_t*>(std::as_const(*this).Scanline(y));
}

const std::uint8_t* TPngImage::Scanline(int y) const {
    if (y < 0 || y >= FHeight)
        return nullptr;
    return FColor.data() + size_t(y) * FWidth * BytesPerPixel();
}

std::uint8_t* TPngImage::AlphaScanline(int y) {
    Invalidate();
    return const_cast<std::uint8_t*>(std::as_const(*this).AlphaScanline(y));
}

const std::uint8_t* TPngImage::AlphaScanline(int y) const {
    if (FAlpha.empty() || y < 0 || y >= FHeight)
        return nullptr;
    return FAlpha.data() + size_t(y) * FWidth;
}

void TPngImage::CreateAlpha() {
    if (Empty())
        throw Exception(QString::fromLatin1(EPNGHeaderNotPresentText));
    switch (FColorType) {
    case COLOR_GRAYSCALE:
    case COLOR_RGB:
        FColorType = FColorType == COLOR_GRAYSCALE ? COLOR_GRAYSCALEALPHA : COLOR_RGBALPHA;
        // Opaque everywhere, so adding the channel does not change how the picture looks.
        FAlpha.assign(size_t(FWidth) * FHeight, 255);
        break;
    case COLOR_PALETTE:
        // A palette image gets one alpha value per palette entry instead of one per pixel. A table
        // that exists already is kept.
        if (FTransparency.empty())
            FTransparency.assign(256, 255);
        break;
    default:
        break;
    }
    Invalidate();
}

void TPngImage::SetPalette(std::vector<QRgb> palette) {
    // Pads with black or cuts to 256 entries, because Image indexes the palette with a whole byte
    // and no check.
    palette.resize(256, qRgb(0, 0, 0));
    FPalette = std::move(palette);
    Invalidate();
}

const QImage& TPngImage::Image() const {
    if (FImageValid)
        return FImage;
    FImageValid = true;
    if (Empty()) {
        FImage = QImage();
        return FImage;
    }
    QImage image(FWidth, FHeight, QImage::Format_ARGB32);
    for (int y = 0; y < FHeight; ++y) {
        // In this const method the const overloads are chosen, so reading the rows does not
        // invalidate the image being built.
        const std::uint8_t* colour = Scanline(y);
        const std::uint8_t* alpha = AlphaScanline(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < FWidth; ++x) {
            int a = alpha ? alpha[x] : 255;
            QRgb rgb;
            if (FColorType == COLOR_PALETTE) {
                rgb = FPalette[colour[x]];
                // The transparency table may be shorter than the palette; indices past its end
                // stay opaque.
                if (colour[x] < FTransparency.size())
                    a = FTransparency[colour[x]];
            } else if (BytesPerPixel() == 3) {
                rgb = qRgb(colour[3 * x + 2], colour[3 * x + 1], colour[3 * x]);
            } else {
                rgb = qRgb(colour[x], colour[x], colour[x]);
            }
            // Replaces the top byte with the alpha found above: white with alpha 128 becomes
            // 0x80FFFFFF, and 0x80808080 once premultiplied below.
            out[x] = (rgb & 0x00FFFFFFu) | (static_cast<QRgb>(a) << 24);
        }
    }
    FImage = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return FImage;
}
