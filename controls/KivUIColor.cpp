#include "controls/KivUIColor.h"

#include <algorithm>
#include <cmath>

namespace {

// Round half to even, as the conversions are defined.
int RoundEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// The same picture as 8-bit true colour: grey spread to three channels, palette entries
// looked up, alpha (or the palette's transparency) kept.
void ToTrueColor(TPngImage& image) {
    const int type = image.ColorType();
    const bool alpha = image.HasAlpha() || (type == COLOR_PALETTE && !image.Transparency().empty());
    TPngImage converted;
    converted.CreateBlank(alpha ? COLOR_RGBALPHA : COLOR_RGB, 8, image.Width(), image.Height());
    const std::vector<QRgb>& palette = image.Palette();
    const std::vector<std::uint8_t>& transparency = image.Transparency();
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* in = std::as_const(image).Scanline(y);
        const std::uint8_t* inAlpha = std::as_const(image).AlphaScanline(y);
        std::uint8_t* out = converted.Scanline(y);
        std::uint8_t* outAlpha = converted.AlphaScanline(y);
        for (int x = 0; x < image.Width(); ++x) {
            QRgb rgb = qRgb(in[x], in[x], in[x]);
            int a = inAlpha ? inAlpha[x] : 255;
            if (type == COLOR_PALETTE) {
                rgb = palette[in[x]];
                a = in[x] < transparency.size() ? transparency[in[x]] : 255;
            }
            out[3 * x] = static_cast<std::uint8_t>(qBlue(rgb));
            out[3 * x + 1] = static_cast<std::uint8_t>(qGreen(rgb));
            out[3 * x + 2] = static_cast<std::uint8_t>(qRed(rgb));
            if (outAlpha)
                outAlpha[x] = static_cast<std::uint8_t>(a);
        }
    }
    image.Assign(converted);
}

} // namespace

void RGBToHSL(int R, int G, int B, double& H, double& S, double& L) {
    const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    double h = 0, s = 0;
    const double l = (max + min) / 2;
    if (max != min) {
        const double d = max - min;
        s = l < 0.5 ? d / (max + min) : d / (2 - max - min);
        if (r == max)
            h = (g - b) / d;
        else if (g == max)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h /= 6;
        if (h < 0)
            h += 1;
    }
    H = h * 360;
    S = s * 100;
    L = l * 100;
}

void HSLToRGB(int& R, int& G, int& B, double H, double S, double L) {
    R = G = B = 0;
    // Written so that a NaN, comparing as nothing, counts as out of range.
    if (!(H >= 0 && H < 360) || !(S >= 0 && S <= 100) || !(L >= 0 && L <= 100))
        return;
    // A pure hue on six 60-degree sectors, 255 / 60 per degree.
    constexpr double Slope = 4.25;
    if (H <= 60) {
        R = 255, G = RoundEven(H * Slope), B = 0;
    } else if (H <= 120) {
        R = RoundEven(255 - (H - 60) * Slope), G = 255, B = 0;
    } else if (H <= 180) {
        R = 0, G = 255, B = RoundEven((H - 120) * Slope);
    } else if (H <= 240) {
        R = 0, G = RoundEven(255 - (H - 180) * Slope), B = 255;
    } else if (H <= 300) {
        R = RoundEven((H - 240) * Slope), G = 0, B = 255;
    } else {
        R = 255, G = 0, B = RoundEven(255 - (H - 300) * Slope);
    }
    // Saturation pulls towards the grey 128.
    const double e = std::fabs((S - 100) / 100);
    for (int* c : {&R, &G, &B})
        *c = RoundEven(*c - (*c - 128) * e);
    // Lightness pulls towards white above 50, towards black below.
    const double f = (L - 50) / 50;
    for (int* c : {&R, &G, &B}) {
        if (f > 0)
            *c = RoundEven(f * (255 - *c) + *c);
        else if (f < 0)
            *c = RoundEven(f * *c + *c);
    }
}

void RecolorPngImage(TPngImage& Image, TColor AColor) {
    if (Image.Empty())
        return;
    if (Image.BytesPerPixel() != 3)
        ToTrueColor(Image);
    // A system colour stands for its RGB value; the value's bytes are blue, green, red
    // from the top, red in the low byte.
    const TColor target = RgbToColor(ColorToRgb(AColor));
    const int red = target & 0xFF, green = (target >> 8) & 0xFF, blue = (target >> 16) & 0xFF;
    double ht, st, lt;
    RGBToHSL(red, green, blue, ht, st, lt);
    for (int y = 0; y < Image.Height(); ++y) {
        std::uint8_t* row = Image.Scanline(y);
        for (int x = 0; x < Image.Width(); ++x) {
            double h, s, l;
            RGBToHSL(row[3 * x + 2], row[3 * x + 1], row[3 * x], h, s, l);
            int r, g, b;
            HSLToRGB(r, g, b, ht, st, l);
            row[3 * x] = static_cast<std::uint8_t>(b);
            row[3 * x + 1] = static_cast<std::uint8_t>(g);
            row[3 * x + 2] = static_cast<std::uint8_t>(r);
        }
    }
}
