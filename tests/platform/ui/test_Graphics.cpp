// The canvas semantics the units rely on, checked by pixels.

#include "platform/ui/Graphics.h"
#include "platform/ui/LineGlyphs.h"
#include "platform/ui/PngImage.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

QImage Filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Forces the fourth byte to 0xFF so that a pixel can be compared with qRgb. A test that cares
// about that byte must read the scan line directly.
QRgb At(const QImage& image, int x, int y) {
    return image.pixel(x, y) | 0xFF000000u;
}

} // namespace

// In 0x00123456 the low byte 0x56 is red, 0x34 is green and 0x12 is blue, the reverse of the order
// in a QRgb. Both directions are checked, because a swap made in each would cancel out in a round
// trip.
TEST(CanvasTest, Colours_AreBlueGreenRedWithRedInTheLowByte) {
    EXPECT_EQ(ColorToRgb(clRed), qRgb(255, 0, 0));
    EXPECT_EQ(ColorToRgb(0x00123456), qRgb(0x56, 0x34, 0x12));
    EXPECT_EQ(RgbToColor(qRgb(0x56, 0x34, 0x12)), 0x00123456);
}

TEST(CanvasTest, Rectangle_OutlinesWithThePenFillsWithTheBrush_RightAndBottomExclusive) {
    QImage image = Filled(10, 10, qRgb(9, 9, 9));
    TCanvas canvas(&image);
    canvas.Pen = TPen{clRed, psSolid, 1};
    canvas.Brush = TBrush{clWhite, bsSolid};
    // The outline runs over columns 2 to 6 and rows 2 to 5, so (6, 5) is its last corner, while
    // (7, 5) and (6, 6) keep the background.
    canvas.Rectangle(2, 2, 7, 6);
    EXPECT_EQ(At(image, 2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(At(image, 6, 5), qRgb(255, 0, 0));
    EXPECT_EQ(At(image, 3, 3), qRgb(255, 255, 255));
    EXPECT_EQ(At(image, 7, 5), qRgb(9, 9, 9));
    EXPECT_EQ(At(image, 6, 6), qRgb(9, 9, 9));

    canvas.Brush.Style = bsClear;
    canvas.Pen.Color = clBlack;
    canvas.Rectangle(0, 0, 10, 10);
    EXPECT_EQ(At(image, 0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(At(image, 3, 3), qRgb(255, 255, 255)); // a clear brush leaves the inside
}

// The source and destination shares are each cut to a whole number before they are added. For 100
// over 50 at alpha 64 that is 25 + 37 = 62, where rounding the exact sum of about 62.5 would give
// 63. Alpha 255 gives the source and alpha 0 the destination, unchanged.
TEST(CanvasTest, AlphaBlend_TruncatesEachTermOnItsOwn) {
    const struct {
        int Source, Dest, Alpha;
    } cases[] = {{200, 0, 160}, {255, 255, 160}, {100, 50, 64}, {7, 250, 255}, {7, 250, 0}};
    for (const auto& c : cases) {
        QImage source = Filled(4, 4, qRgb(c.Source, c.Source, c.Source));
        QImage dest = Filled(4, 4, qRgb(c.Dest, c.Dest, c.Dest));
        TCanvas from(&source), to(&dest);
        // The blended area starts at (1, 1), so (0, 0) shows that nothing outside the rectangle
        // was touched.
        to.AlphaBlendFrom({1, 1, 3, 3}, from, c.Alpha);
        const int expected = c.Source * c.Alpha / 255 + c.Dest * (255 - c.Alpha) / 255;
        EXPECT_EQ(qRed(dest.pixel(1, 1)), expected) << c.Source << " " << c.Dest << " " << c.Alpha;
        EXPECT_EQ(qRed(dest.pixel(0, 0)), c.Dest);
    }
}

// Every value in every channel, each channel with values of its own, so that one channel
// running into the next shows; what was here before plays no part. A whole row goes
// several pixels at a time, one pixel on its own.
TEST(CanvasTest, DarkenFrom_IsEachChannelTimesAlphaOver255RoundedDown) {
    QImage source(256, 1, QImage::Format_RGB32);
    for (int v = 0; v < 256; ++v)
        source.setPixel(v, 0, qRgb(v, 255 - v, (v * 7) % 256));
    for (const int alpha : {0, 1, 64, 127, 160, 254, 255}) {
        QImage dest = Filled(256, 1, qRgb(200, 100, 50));
        QImage singly = Filled(256, 1, qRgb(200, 100, 50));
        TCanvas from(&source), to(&dest), toSingly(&singly);
        to.DarkenFrom({0, 0, 256, 1}, from, alpha);
        for (int v = 0; v < 256; ++v)
            toSingly.DarkenFrom({v, 0, v + 1, 1}, from, alpha);
        for (int v = 0; v < 256; ++v) {
            EXPECT_EQ(singly.pixel(v, 0), dest.pixel(v, 0)) << "value " << v << ", alpha " << alpha;
            const QRgb p = source.pixel(v, 0);
            EXPECT_EQ(dest.pixel(v, 0),
                      qRgb(qRed(p) * alpha / 255, qGreen(p) * alpha / 255, qBlue(p) * alpha / 255))
                << "value " << v << ", alpha " << alpha;
        }
    }
}

// Only the rectangle as far as it lies on both images and in the clip changes.
TEST(CanvasTest, DarkenFrom_StaysInsideTheRectBothImagesAndTheClip) {
    const struct {
        TRect Rect, Clip, Changed;
    } cases[] = {
        {{1, 1, 3, 4}, {0, 0, 8, 8}, {1, 1, 3, 4}},
        {{-2, -2, 2, 9}, {0, 0, 8, 8}, {0, 0, 2, 5}}, // the source is 6 x 5
        {{0, 0, 8, 8}, {2, 1, 4, 3}, {2, 1, 4, 3}},
        {{3, 3, 3, 6}, {0, 0, 8, 8}, {0, 0, 0, 0}}, // empty
        {{4, 2, 2, 4}, {0, 0, 8, 8}, {0, 0, 0, 0}}, // inverted
    };
    QImage source = Filled(6, 5, qRgb(255, 102, 51));
    const QRgb before = qRgb(9, 9, 9), darkened = qRgb(160, 64, 32);
    for (const auto& c : cases) {
        QImage dest = Filled(8, 8, before);
        TCanvas from(&source), to(&dest);
        to.SetClipRect(c.Clip);
        to.DarkenFrom(c.Rect, from, 160);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = PtInRect(c.Changed, {x, y});
                ASSERT_EQ(At(dest, x, y), inside ? darkened : before)
                    << x << "," << y << " for rect " << c.Rect.Left << "," << c.Rect.Top << ","
                    << c.Rect.Right << "," << c.Rect.Bottom;
            }
    }
}

// More than a million pixels are darkened in bands of rows side by side, whether one
// rectangle or several around a hole, as the veil is laid; no count of rows divides into
// equal bands, and every row is darkened, none past the edges or in the hole.
TEST(CanvasTest, DarkenFrom_Screenful_EveryRowAndOnlyThose) {
    QImage source(1030, 1040, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgb(y % 256, x % 256, (x + y) % 256));
    const std::vector<TRect> oneRect{{3, 1, 1027, 1032}}; // 1024 x 1031
    const std::vector<TRect> aroundAHole{
        {0, 0, 1030, 301}, {0, 301, 400, 577}, {517, 301, 1030, 577}, {0, 577, 1030, 1040}};
    for (const std::vector<TRect>& rects : {oneRect, aroundAHole}) {
        QImage dest = Filled(1030, 1040, qRgb(1, 2, 3));
        TCanvas from(&source), to(&dest);
        to.DarkenFrom(rects, from, 160);
        int wrong = 0;
        for (int y = 0; y < dest.height(); ++y)
            for (int x = 0; x < dest.width(); ++x) {
                const QRgb p = source.pixel(x, y);
                const bool inside = std::any_of(rects.begin(), rects.end(), [&](const TRect& r) {
                    return PtInRect(r, {x, y});
                });
                const QRgb expected =
                    inside ? qRgb(qRed(p) * 160 / 255, qGreen(p) * 160 / 255, qBlue(p) * 160 / 255)
                           : qRgb(1, 2, 3);
                wrong += At(dest, x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << rects.size() << " rectangles";
    }
}

TEST(CanvasTest, CopyRect_StretchesByNearestNeighbourAndReadsOutsideAsBlack) {
    QImage source(3, 2, QImage::Format_RGB32);
    // Numbers the pixels row by row in red: 10, 20, 30 in the first row and 40, 50, 60 in the
    // second.
    for (int i = 0; i < 6; ++i)
        source.setPixel(i % 3, i / 3, qRgb(10 * (i + 1), 0, 0));
    QImage dest = Filled(9, 6, qRgb(1, 2, 3));
    TCanvas from(&source), to(&dest);
    // Each source pixel becomes a block three wide and two high. Destination (8, 3) comes from
    // column 8 / 3 = 2 and row 3 / 2 = 1, which holds 60. Row 4 is below the target and keeps its
    // colour.
    to.CopyRect({0, 0, 9, 4}, from, {0, 0, 3, 2}); // 3x wide, 2x high
    EXPECT_EQ(At(dest, 0, 0), qRgb(10, 0, 0));
    EXPECT_EQ(At(dest, 2, 1), qRgb(10, 0, 0));
    EXPECT_EQ(At(dest, 3, 0), qRgb(20, 0, 0));
    EXPECT_EQ(At(dest, 8, 3), qRgb(60, 0, 0));
    EXPECT_EQ(At(dest, 8, 4), qRgb(1, 2, 3));

    // Destination (1, 1) is the first one that maps to a real pixel, source (0, 0). Those before
    // it are written black: (0, 0) held 10 from the copy above and must not keep it.
    to.CopyRect({0, 0, 4, 2}, from, {-1, -1, 3, 1}); // one column and row outside
    EXPECT_EQ(At(dest, 0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(At(dest, 1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(At(dest, 1, 1), qRgb(10, 0, 0));
}

// A same-size copy is the same pixels moved, made opaque: a capture's pixels may carry
// any fourth byte, the clipboard's bitmap must read 0xFF there.
TEST(CanvasTest, CopyRect_SameSize_MovesPixelsAndMakesThemOpaque) {
    // The rows are written directly, with the top byte masked to zero, because setPixel on this
    // format would store 0xFF there and leave nothing for the copy to correct.
    QImage source(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<QRgb*>(source.scanLine(y))[x] = qRgb(x * 60, y * 100, 7) & 0xFFFFFF;
    QImage dest = Filled(5, 4, qRgb(1, 2, 3));
    TCanvas from(&source), to(&dest);

    // Here the source column is the destination column less one and the row is the same, so (2, 1)
    // receives source (1, 1) and (4, 2) receives source (3, 2).
    to.CopyRect({2, 1, 5, 3}, from, {1, 1, 4, 3});  // to the right edge
    // Only destination (0, 3) lies inside the image. It is the second column of the rectangle, so
    // it must receive source (3, 0); clipping the target without shifting the source would give
    // column 2.
    to.CopyRect({-1, 3, 1, 5}, from, {2, 0, 4, 2}); // clipped at the left and bottom

    // Reads the stored words themselves, since At would hide a fourth byte that is not 0xFF.
    EXPECT_EQ(reinterpret_cast<const QRgb*>(dest.constScanLine(1))[2], qRgb(60, 100, 7));
    EXPECT_EQ(reinterpret_cast<const QRgb*>(dest.constScanLine(2))[4], qRgb(180, 200, 7));
    EXPECT_EQ(reinterpret_cast<const QRgb*>(dest.constScanLine(3))[0], qRgb(180, 0, 7));
    EXPECT_EQ(At(dest, 1, 1), qRgb(1, 2, 3));
    EXPECT_EQ(At(dest, 1, 3), qRgb(1, 2, 3));
}

TEST(CanvasTest, ClipRect_LimitsEveryDrawing) {
    QImage image = Filled(10, 10, qRgb(0, 0, 0));
    TCanvas canvas(&image);
    // The right edge is exclusive as in a rectangle, so column 4 is painted and column 5 is not.
    canvas.SetClipRect({0, 0, 5, 10});
    canvas.Brush = TBrush{clWhite, bsSolid};
    canvas.FillRect({0, 0, 10, 10});
    EXPECT_EQ(At(image, 4, 4), qRgb(255, 255, 255));
    EXPECT_EQ(At(image, 5, 4), qRgb(0, 0, 0));
}

// A canvas keeps the toolkit's font between lines: a change of name or height after a
// line has been written must still reach the next one.
TEST(CanvasTest, FontChangedAfterUse_NextLineUsesTheNewFont) {
    const QString text = QStringLiteral("512 \u00D7 384");
    TCanvas canvas;
    canvas.Font.Height = -11;
    const int small = canvas.TextWidth(text);
    canvas.Font.Height = -22;
    EXPECT_GT(canvas.TextWidth(text), small * 3 / 2);
    EXPECT_EQ(canvas.QtFont().pixelSize(), 22);
    canvas.Font.Name = QStringLiteral("Monospace");
    EXPECT_EQ(canvas.QtFont().family(), QStringLiteral("Monospace"));
    canvas.Font.Height = -11;
    canvas.Font.Name = TFont{}.Name;
    EXPECT_EQ(canvas.TextWidth(text), small);
}

// However a line of text is clipped, what shows inside the clip is what the whole line
// shows there, and nothing outside the clip changes.
TEST(CanvasTest, TextOut_ClippedToAnyPartOfItsLine_DrawsThatPartAsUnclipped) {
    const QString text = QStringLiteral("WW 512 \u00D7 384 \u5B8C\u6210");
    QImage whole = Filled(200, 30, qRgb(0, 0, 128));
    TCanvas unclipped(&whole);
    unclipped.Font.Color = clWhite;
    unclipped.Brush = TBrush{clBlack, bsSolid};
    unclipped.TextOut(3, 4, text);
    const int right = 3 + unclipped.TextWidth(text);
    ASSERT_LT(right, 200);

    for (const TRect clip : {TRect{right - 6, 0, right, 30}, TRect{0, 0, 5, 30},
                             TRect{right, 0, 200, 30}, TRect{0, 0, 200, 6}}) {
        QImage image = Filled(200, 30, qRgb(0, 0, 128));
        TCanvas canvas(&image);
        canvas.Font.Color = clWhite;
        canvas.Brush = TBrush{clBlack, bsSolid};
        canvas.SetClipRect(clip);
        canvas.TextOut(3, 4, text);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool inside =
                    x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
                ASSERT_EQ(At(image, x, y), inside ? At(whole, x, y) : qRgb(0, 0, 128))
                    << x << "," << y << " clipped to " << clip.Left << "-" << clip.Right;
            }
    }
}

// Lines written from the glyphs of their characters, and lines that must be shaped, show
// what shaping the whole line shows.
TEST(CanvasTest, TextOut_WritesEveryLineAsShapingIt) {
    const QString lines[] = {
        QStringLiteral("472 \u00D7 317"),
        QStringLiteral("-32768 X 1079"),
        QStringLiteral("RGB:51,102,153"),
        QStringLiteral("AVAWAY To Ty Wa fi ffl 7."),
        QStringLiteral("e\u0301 \u00E9"),
        QStringLiteral("\u5B8C\u6210 12"),
        QStringLiteral("\u05E9\u05DC\u05D5\u05DD 12"),
        QStringLiteral(" 12  "),
    };
    for (const int height : {-11, -13, -20}) {
        for (const QString& text : lines) {
            QImage written = Filled(300, 40, qRgb(0, 0, 128));
            TCanvas canvas(&written);
            canvas.Font = TFont{TFont{}.Name, height, clWhite};
            canvas.Brush = TBrush{clBlack, bsClear};
            canvas.TextOut(7, 5, text);

            QImage shaped = Filled(300, 40, qRgb(0, 0, 128));
            {
                QPainter painter(&shaped);
                painter.setFont(canvas.QtFont());
                painter.setPen(Qt::white);
                painter.drawText(QPointF(7, 5 + QFontMetrics(canvas.QtFont()).ascent()), text);
            }
            EXPECT_EQ(written, shaped) << qPrintable(text) << " at height " << height;
        }
    }
}

// The overlay's lines are written without shaping; lines whose characters combine, fall
// back to other fonts or end in spaces are not.
TEST(LineGlyphsTest, Place_TakesOnlyLinesThatNeedNoShaping) {
    TCanvas probe;
    probe.Font = TFont{TFont{}.Name, -13, clWhite};
    LineGlyphs glyphs(probe.QtFont());
    for (const QString& plain : {QStringLiteral("472 \u00D7 317"), QStringLiteral("-32768 X 1079"),
                                 QStringLiteral("RGB:51,102,153")}) {
        const std::optional<LineGlyphs::Line> line = glyphs.Place(plain);
        ASSERT_TRUE(line) << qPrintable(plain);
        EXPECT_EQ(line->Glyphs.glyphIndexes().size(), plain.size());
        EXPECT_EQ(qRound(line->Width), QFontMetrics(probe.QtFont()).horizontalAdvance(plain));
    }
    for (const QString& shaped : {QStringLiteral("e\u0301"), QStringLiteral("\u5B8C"),
                                  QStringLiteral("12 "), QStringLiteral("a\tb"), QString()})
        EXPECT_FALSE(glyphs.Place(shaped)) << qPrintable(shaped);
}

TEST(CanvasTest, Draw_BlendsThePictureByItsOwnAlpha) {
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    picture.setPixel(1, 0, qRgba(255, 0, 0, 0));
    QImage image = Filled(4, 4, qRgb(0, 0, 255));
    TCanvas canvas(&image);
    // Picture pixel (0, 0) lands on (1, 1) and is opaque, so it replaces the blue. Pixel (1, 0)
    // lands on (2, 1) with alpha 0, so the blue stays although its stored colour is red.
    canvas.Draw(1, 1, picture);
    EXPECT_EQ(At(image, 1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(At(image, 2, 1), qRgb(0, 0, 255));
}

TEST(CanvasTest, Pixels_BlackOutsideTheImage) {
    QImage image = Filled(2, 2, qRgb(1, 2, 3));
    TCanvas canvas(&image);
    // Red 1 sits in the low byte, so the colour (1, 2, 3) reads as 0x00030201.
    EXPECT_EQ(canvas.Pixels(1, 1), 0x00030201);
    EXPECT_EQ(canvas.Pixels(-1, 0), clBlack);
    EXPECT_EQ(canvas.Pixels(0, 2), clBlack);
}

namespace {

// A PNG file's bytes as Qt writes the image (its format decides the colour type).
TMemoryStream PngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return TMemoryStream(bytes);
}

} // namespace

// One reader object takes all three files in turn, so each load must replace the colour type, rows
// and alpha left by the one before.
TEST(PngImageTest, LoadsEachColourTypeAsRowsOfItsOwnBytes) {
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(7, 7, 7));
    grey.setPixel(1, 0, qRgb(200, 200, 200));
    QImage rgba(2, 1, QImage::Format_ARGB32);
    rgba.setPixel(0, 0, qRgba(10, 20, 30, 40));
    rgba.setPixel(1, 0, qRgba(50, 60, 70, 255));
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);

    TPngImage png;
    TMemoryStream greyFile = PngOf(grey);
    png.LoadFromStream(greyFile);
    EXPECT_EQ(png.ColorType(), COLOR_GRAYSCALE);
    // Grey rows hold one byte per pixel, so index 1 is the second pixel. With no alpha in the file
    // the alpha row is null and must not be read.
    EXPECT_EQ(png.Scanline(0)[1], 200);
    EXPECT_EQ(png.AlphaScanline(0), nullptr);
    // Adds an alpha channel to the loaded picture and starts it fully opaque.
    png.CreateAlpha();
    EXPECT_EQ(png.ColorType(), COLOR_GRAYSCALEALPHA);
    EXPECT_EQ(png.AlphaScanline(0)[0], 255);

    TMemoryStream rgbaFile = PngOf(rgba);
    png.LoadFromStream(rgbaFile);
    EXPECT_EQ(png.ColorType(), COLOR_RGBALPHA);
    // Colour bytes lie blue, green, red in a row, so a pixel stored as (10, 20, 30) reads as 30,
    // 20, 10. Its alpha is held apart, in the alpha row.
    EXPECT_EQ(std::vector<int>(png.Scanline(0), png.Scanline(0) + 3),
              (std::vector<int>{30, 20, 10}));
    EXPECT_EQ(png.AlphaScanline(0)[0], 40);
    EXPECT_EQ(png.Image().pixel(1, 0), qRgb(50, 60, 70));

    TMemoryStream indexedFile = PngOf(indexed);
    png.LoadFromStream(indexedFile);
    EXPECT_EQ(png.ColorType(), COLOR_PALETTE);
    // A palette row holds indexes, not colours: the first pixel is index 1, which Image() resolves
    // to the table's second entry, (4, 5, 6).
    EXPECT_EQ(png.Scanline(0)[0], 1);
    EXPECT_EQ(png.Image().pixel(0, 0), qRgb(4, 5, 6));

    TPngImage copy;
    copy.Assign(png);
    EXPECT_EQ(copy.Image(), png.Image());
    // Assigning an empty picture empties the target, and adding alpha to that is an error, not a
    // silent no-op.
    copy.Assign(TPngImage());
    EXPECT_TRUE(copy.Empty());
    EXPECT_THROW(copy.CreateAlpha(), Exception);
    TMemoryStream notPng(QByteArray("GIF89a"));
    EXPECT_THROW(copy.LoadFromStream(notPng), Exception);
}
