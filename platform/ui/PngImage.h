#pragma once
// A PNG picture as the units use it: its colour type, rows of colour bytes (blue, green,
// red for true colour; one byte for grey and palette indices), a separate alpha row per
// line, and a palette with its transparency table. Samples are 8 bits: deeper files are
// reduced on loading, packed palettes unpacked to a byte per index.

#include "platform/ui/Graphics.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

constexpr int COLOR_GRAYSCALE = 0;
constexpr int COLOR_RGB = 2;
constexpr int COLOR_PALETTE = 3;
constexpr int COLOR_GRAYSCALEALPHA = 4;
constexpr int COLOR_RGBALPHA = 6;

// The image library's error for an operation on an image that has no header yet.
extern const char* const EPNGHeaderNotPresentText;

class TPngImage : public TGraphic {
public:
    // A new image of the colour type, black and (with alpha) fully transparent. Only 8-bit
    // samples are offered.
    void CreateBlank(int colorType, int bitDepth, int width, int height);
    // Throws Exception with the reason when the data are not a valid PNG.
    void LoadFromStream(TStream& stream) override;
    // A copy of the source; an empty source empties this image.
    void Assign(const TPngImage& source);

    bool Empty() const override { return FWidth == 0 || FHeight == 0; }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    int ColorType() const { return FColorType; }
    int BitDepth() const { return 8; }
    bool HasAlpha() const { return !FAlpha.empty(); }
    // Bytes per pixel in a colour row.
    int BytesPerPixel() const {
        return FColorType == COLOR_RGB || FColorType == COLOR_RGBALPHA ? 3 : 1;
    }

    // The colour row of line y; null outside the image. Writing through it changes the image.
    std::uint8_t* Scanline(int y);
    const std::uint8_t* Scanline(int y) const;
    // The alpha row of line y, a byte per pixel; null without an alpha channel.
    std::uint8_t* AlphaScanline(int y);
    const std::uint8_t* AlphaScanline(int y) const;
    // Gives the image an alpha channel of 255s (a palette image: a transparency table of
    // 256 entries of 255); an image with alpha stays as it is. Throws on an empty image.
    void CreateAlpha();

    // Palette images: the colours and the alpha of the first entries (empty: all opaque).
    const std::vector<QRgb>& Palette() const { return FPalette; }
    void SetPalette(std::vector<QRgb> palette);
    const std::vector<std::uint8_t>& Transparency() const { return FTransparency; }

    // Premultiplied ARGB, made again after the rows change.
    const QImage& Image() const override;

private:
    void Invalidate() { FImageValid = false; }

    int FWidth = 0;
    int FHeight = 0;
    int FColorType = COLOR_RGB;
    std::vector<std::uint8_t> FColor;
    std::vector<std::uint8_t> FAlpha;
    std::vector<QRgb> FPalette;
    std::vector<std::uint8_t> FTransparency;
    mutable QImage FImage;
    mutable bool FImageValid = false;
};
