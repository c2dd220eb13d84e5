// Pens, outlines and the custom line cap, checked by the pixels they leave on a white
// canvas: widths, where the pen lies against the outline, and where the cap sits.

#include "platform/gdiplus/GdiPlus.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr ARGB Red = 0xFFFF0000;
constexpr QRgb White = 0xFFFFFFFF;

QImage WhiteImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(White);
    return image;
}

bool Painted(const QImage& image, int x, int y) {
    return (image.pixel(x, y) | 0xFF000000u) == Red;
}

// The painted pixels of one row (or column) within [from, to), as their coordinates.
std::vector<int> PaintedInRow(const QImage& image, int y, int from, int to) {
    std::vector<int> xs;
    for (int x = from; x < to; ++x)
        if (Painted(image, x, y))
            xs.push_back(x);
    return xs;
}
std::vector<int> PaintedInColumn(const QImage& image, int x, int from, int to) {
    std::vector<int> ys;
    for (int y = from; y < to; ++y)
        if (Painted(image, x, y))
            ys.push_back(y);
    return ys;
}

// The run of pen width pixels centred on c.
std::vector<int> RunAround(int c, int width) {
    std::vector<int> run;
    for (int i = c - width / 2; i < c - width / 2 + width; ++i)
        run.push_back(i);
    return run;
}

} // namespace

TEST(GdiPlusTest, ColorRefToARGB_IsOpaqueWithRedFromTheLowByte) {
    EXPECT_EQ(ColorRefToARGB(0x000000FF), 0xFFFF0000u);
    EXPECT_EQ(ColorRefToARGB(0x00123456), 0xFF563412u);
    EXPECT_EQ(MakeColor(0x80, 1, 2, 3), 0x80010203u);
}

class OutlineWidthTest : public testing::TestWithParam<int> {};

TEST_P(OutlineWidthTest, Rectangle_PenOfItsWidthCentredOnEachEdge) {
    const int width = GetParam();
    QImage image = WhiteImage(100, 80);
    TCanvas canvas(&image);
    TGPGraphics(canvas).DrawRectangle(TGPPen(Red, float(width)), 20, 20, 40, 30);

    EXPECT_EQ(PaintedInRow(image, 35, 0, 40), RunAround(20, width));     // left edge
    EXPECT_EQ(PaintedInRow(image, 35, 40, 100), RunAround(60, width));   // right edge
    EXPECT_EQ(PaintedInColumn(image, 40, 0, 35), RunAround(20, width));  // top edge
    EXPECT_EQ(PaintedInColumn(image, 40, 35, 80), RunAround(50, width)); // bottom edge
    // Mitred corners: the outer corner pixel is painted.
    EXPECT_TRUE(Painted(image, 20 - width / 2, 20 - width / 2));
}

TEST_P(OutlineWidthTest, Ellipse_PenOfItsWidthCentredOnTheOutline) {
    const int width = GetParam();
    QImage image = WhiteImage(100, 80);
    TCanvas canvas(&image);
    TGPGraphics(canvas).DrawEllipse(TGPPen(Red, float(width)), 20, 20, 40, 30);

    EXPECT_EQ(PaintedInRow(image, 35, 0, 40), RunAround(20, width));
    EXPECT_EQ(PaintedInRow(image, 35, 40, 100), RunAround(60, width));
    EXPECT_EQ(PaintedInColumn(image, 40, 0, 35), RunAround(20, width));
    EXPECT_EQ(PaintedInColumn(image, 40, 35, 80), RunAround(50, width));
    // The bounding box's corners lie outside the ellipse.
    EXPECT_FALSE(Painted(image, 20, 20));
    EXPECT_FALSE(Painted(image, 59, 49));
}

INSTANTIATE_TEST_SUITE_P(PenWidths, OutlineWidthTest, testing::Values(2, 4, 6));

// A line to the right from (10, 40) to (60, 40) with the arrow cap of the canvas's tools:
// the triangle (-2, 0), (2, 0), (0, 4) in pen widths, stroked.
class ArrowCapTest : public testing::TestWithParam<int> {
protected:
    QImage Draw(int x1, int y1, int x2, int y2) {
        QImage image = WhiteImage(120, 100);
        TCanvas canvas(&image);
        TGPPen pen(Red, float(GetParam()));
        TGPGraphicsPath path(FillModeAlternate);
        const TGPPoint head[3] = {{-2, 0}, {2, 0}, {0, 4}};
        path.AddPolygon(head, 3);
        const TGPCustomLineCap cap(nullptr, &path, LineCapFlat, 0);
        pen.SetStartCap(LineCapNoAnchor);
        pen.SetCustomEndCap(&cap);
        TGPGraphics(canvas).DrawLine(pen, x1, y1, x2, y2);
        return image;
    }
};

TEST_P(ArrowCapTest, Line_PenWideNoCapAtStartHollowHeadPastTheEnd) {
    const int width = GetParam();
    const QImage image = Draw(10, 40, 60, 40);

    // The shaft: the pen's width across, starting exactly at the start point.
    EXPECT_EQ(PaintedInColumn(image, 30, 0, 100), RunAround(40, width));
    EXPECT_EQ(PaintedInRow(image, 40, 0, 30),
              std::vector<int>({10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
    // The head: its base across the end point, 4 pen widths long; its apex 4 pen widths on.
    EXPECT_TRUE(Painted(image, 60, 40 - 2 * width + 1));
    EXPECT_TRUE(Painted(image, 60, 40 + 2 * width - 1));
    EXPECT_TRUE(Painted(image, 60 + 4 * width - 1, 40));
    EXPECT_FALSE(Painted(image, 60 + 4 * width + width + 1, 40));
    // Stroked, not filled.
    EXPECT_FALSE(Painted(image, 60 + width * 5 / 4 + 1, 40));
}

TEST_P(ArrowCapTest, Line_HeadAtTheEndWhicheverWayItPoints) {
    const int width = GetParam();
    const struct {
        int DX, DY;
    } directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (const auto& d : directions) {
        const double length = std::hypot(d.DX, d.DY);
        const auto along = [&](int from, int delta, double distance) {
            return from + int(std::lround(delta * distance / length));
        };
        // From 30 pixels behind the centre (60, 50) to the centre.
        const int x1 = along(60, d.DX, -30), y1 = along(50, d.DY, -30);
        const QImage image = Draw(x1, y1, 60, 50);
        const auto paintedAt = [&](double distance) {
            return Painted(image, along(60, d.DX, distance), along(50, d.DY, distance));
        };
        EXPECT_TRUE(paintedAt(-15)) << d.DX << "," << d.DY;
        EXPECT_FALSE(paintedAt(-30 - 2)) << d.DX << "," << d.DY;
        EXPECT_TRUE(paintedAt(4 * width - 1)) << d.DX << "," << d.DY;
        // The mitred apex reaches about 1.1 pen widths past the triangle's tip.
        EXPECT_FALSE(paintedAt(5 * width + 3)) << d.DX << "," << d.DY;
    }
}

INSTANTIATE_TEST_SUITE_P(PenWidths, ArrowCapTest, testing::Values(3, 4, 5));

TEST(GdiPlusTest, Line_OfNoLengthDrawsNothing) {
    QImage image = WhiteImage(20, 20);
    TCanvas canvas(&image);
    TGPGraphics(canvas).DrawLine(TGPPen(Red, 3), 10, 10, 10, 10);
    EXPECT_EQ(image, WhiteImage(20, 20));
}

TEST(GdiPlusTest, Drawing_StaysInTheClipAndReportsWhatItChanged) {
    QImage image = WhiteImage(100, 80);
    TCanvas canvas(&image);
    canvas.SetClipRect({0, 0, 40, 80});
    std::vector<TRect> changed;
    canvas.OnChange = [&](const TRect& rect) { changed.push_back(rect); };
    TGPGraphics(canvas).DrawEllipse(TGPPen(Red, 4), 20, 20, 40, 30);

    ASSERT_EQ(changed.size(), 1u);
    bool any = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!Painted(image, x, y))
                continue;
            any = true;
            ASSERT_LT(x, 40) << "outside the clip at " << x << "," << y;
            ASSERT_TRUE(PtInRect(changed[0], {x, y})) << x << "," << y;
        }
    }
    EXPECT_TRUE(any);
    EXPECT_LE(changed[0].Right, 40);
}
