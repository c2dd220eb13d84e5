// The colour routines: the HSL conversions case by case, and recolouring images of each
// colour type towards a target colour.

#include "controls/KivUIColor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Checks colour conversion in both directions and then the recolouring built on the same model.
// The conversion tests compare single colours with worked values, including rounding ties and
// inputs outside the range. The image tests write pixels into scanlines, recolour them towards a
// target and read them back, so expected values follow from a pixel's lightness combined with the
// target's hue and saturation.
struct Rgb {
    int R, G, B;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << c.R << ", " << c.G << ", " << c.B << ")";
}

struct ToHslCase {
    Rgb In;
    // Hue is in degrees, saturation and lightness in percent.
    double H, S, L;
};

class RGBToHSLTest : public testing::TestWithParam<ToHslCase> {};

TEST_P(RGBToHSLTest, GivesStandardHsl) {
    const ToHslCase& c = GetParam();
    // No valid result is negative, so an output left unwritten cannot pass for a correct zero.
    double h = -1, s = -1, l = -1;
    RGBToHSL(c.In.R, c.In.G, c.In.B, h, s, l);
    EXPECT_DOUBLE_EQ(h, c.H);
    EXPECT_DOUBLE_EQ(s, c.S);
    EXPECT_DOUBLE_EQ(l, c.L);
}

// For (0, 128, 255) blue is the maximum, so the hue is 60 * (4 + (0 - 128) / 255), about 209.9.
// The grey has no spread between its channels, so hue and saturation are both 0.
INSTANTIATE_TEST_SUITE_P(Cases, RGBToHSLTest,
                         testing::Values(ToHslCase{{255, 0, 0}, 0, 100, 50},
                                         ToHslCase{{0, 128, 255}, 60 * (4 - 128 / 255.0), 100, 50},
                                         ToHslCase{{128, 128, 128}, 0, 0, 100 * 128 / 255.0}));

struct ToRgbCase {
    double H, S, L;
    Rgb Out;
};

class HSLToRGBTest : public testing::TestWithParam<ToRgbCase> {};

TEST_P(HSLToRGBTest, GivesTheModelsColourRoundedHalfToEven) {
    const ToRgbCase& c = GetParam();
    Rgb out{-1, -1, -1};
    HSLToRGB(out.R, out.G, out.B, c.H, c.S, c.L);
    EXPECT_EQ(out, c.Out);
}

// Comparisons with NaN are false, so a check that only looks for values below or above the limits
// would let it through.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, HSLToRGBTest,
    testing::Values(ToRgbCase{210, 100, 50, {0, 128, 255}}, ToRgbCase{30, 100, 50, {255, 128, 0}},
                    ToRgbCase{10, 100, 50, {255, 42, 0}}, ToRgbCase{120, 0, 50, {128, 128, 128}},
                    ToRgbCase{120, 100, 75, {128, 255, 128}}, ToRgbCase{120, 100, 25, {0, 128, 0}},
                    // Out of range: black.
                    ToRgbCase{360, 100, 50, {0, 0, 0}}, ToRgbCase{-1, 100, 50, {0, 0, 0}},
                    ToRgbCase{120, 101, 50, {0, 0, 0}}, ToRgbCase{120, 100, 100.5, {0, 0, 0}},
                    ToRgbCase{NaN, 100, 50, {0, 0, 0}}, ToRgbCase{120, NaN, 50, {0, 0, 0}},
                    ToRgbCase{120, 100, NaN, {0, 0, 0}}));

// A one-row true-colour image with alpha, the pixels given as RGB.
TPngImage Row(const std::vector<Rgb>& pixels, std::uint8_t alpha = 200) {
    TPngImage image;
    image.CreateBlank(COLOR_RGBALPHA, 8, int(pixels.size()), 1);
    std::uint8_t* row = image.Scanline(0);
    for (size_t x = 0; x < pixels.size(); ++x) {
        // Scanlines hold blue, green, red in that order, and alpha lies in a scanline of its own.
        row[3 * x] = std::uint8_t(pixels[x].B);
        row[3 * x + 1] = std::uint8_t(pixels[x].G);
        row[3 * x + 2] = std::uint8_t(pixels[x].R);
        image.AlphaScanline(0)[x] = alpha;
    }
    return image;
}

// Reads the first row only, as three bytes a pixel, so the image must already be true colour.
std::vector<Rgb> Pixels(const TPngImage& image) {
    std::vector<Rgb> out;
    const std::uint8_t* row = image.Scanline(0);
    for (int x = 0; x < image.Width(); ++x)
        out.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    return out;
}

struct RecolorCase {
    const char* Name;
    TColor Target;
    std::vector<Rgb> In, Out;
};

class RecolorTest : public testing::TestWithParam<RecolorCase> {};

TEST_P(RecolorTest, KeepsEachPixelsLightnessAndTheAlpha) {
    const RecolorCase& c = GetParam();
    TPngImage image = Row(c.In);
    RecolorPngImage(image, c.Target);
    EXPECT_EQ(Pixels(image), c.Out);
    EXPECT_EQ(image.ColorType(), COLOR_RGBALPHA);
    for (int x = 0; x < image.Width(); ++x)
        EXPECT_EQ(image.AlphaScanline(0)[x], 200);
}

// The lightness of (50, 100, 200) is (200 + 50) / 2 = 125 of 255. At full saturation and hue 0
// that gives 2 * 125 = 250 for red and 0 for the rest. Targets keep red in the low byte, so
// 0xFF8000 is (0, 128, 255).
INSTANTIATE_TEST_SUITE_P(
    Cases, RecolorTest,
    testing::Values(
        RecolorCase{"TowardsRed", 0x0000FF, {{50, 100, 200}}, {{250, 0, 0}}},
        RecolorCase{"WhiteAndBlackStay",
                    0x0000FF,
                    {{255, 255, 255}, {0, 0, 0}},
                    {{255, 255, 255}, {0, 0, 0}}},
        RecolorCase{"WhiteAndBlackStayForBlue",
                    0xFF8000,
                    {{255, 255, 255}, {0, 0, 0}},
                    {{255, 255, 255}, {0, 0, 0}}},
        RecolorCase{"GreyTowardsBlue", 0xFF8000, {{128, 128, 128}}, {{1, 128, 255}}},
        // A system colour is its RGB value: the button face's grey takes all saturation.
        RecolorCase{"SystemColour", clBtnFace, {{50, 100, 200}}, {{125, 125, 125}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RecolorPngImageTest, EmptyImage_StaysEmpty) {
    TPngImage image;
    RecolorPngImage(image, clRed);
    EXPECT_TRUE(image.Empty());
}

// Rows of one byte a pixel are made true colour first, never read as three bytes a pixel.
TEST(RecolorPngImageTest, GreyAndPaletteImages_BecomeTrueColourAndAreRecoloured) {
    TPngImage grey;
    grey.CreateBlank(COLOR_GRAYSCALEALPHA, 8, 3, 2);
    for (int y = 0; y < 2; ++y) {
        std::fill_n(grey.Scanline(y), 3, 128);
        std::fill_n(grey.AlphaScanline(y), 3, 77);
    }
    RecolorPngImage(grey, 0xFF8000);
    ASSERT_EQ(grey.ColorType(), COLOR_RGBALPHA);
    // The same grey and target as in GreyTowardsBlue, so the result must match that of a
    // true-colour image.
    EXPECT_EQ(Pixels(grey), (std::vector<Rgb>{{1, 128, 255}, {1, 128, 255}, {1, 128, 255}}));
    // The last pixel of the second row shows that alpha survives the conversion beyond the first
    // row.
    EXPECT_EQ(grey.AlphaScanline(1)[2], 77);

    TPngImage palette;
    palette.CreateBlank(COLOR_PALETTE, 8, 2, 1);
    // Entry 1 has the extremes 200 and 50, hence lightness 125 and the red 250 below; entry 0 is
    // black and stays so. The pixels use them in reverse order, so an index mistaken for a
    // position would show.
    palette.SetPalette({qRgb(0, 0, 0), qRgb(200, 100, 50)});
    palette.Scanline(0)[0] = 1;
    palette.Scanline(0)[1] = 0;
    RecolorPngImage(palette, 0x0000FF);
    // Without alpha in the source, the converted image gets none.
    ASSERT_EQ(palette.ColorType(), COLOR_RGB);
    EXPECT_EQ(Pixels(palette), (std::vector<Rgb>{{250, 0, 0}, {0, 0, 0}}));
}

} // namespace
