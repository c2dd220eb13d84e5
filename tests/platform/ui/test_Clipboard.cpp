// The clipboard object inside the program: what Assign offers, and that an empty image
// leaves the clipboard alone.

#include "platform/ui/Clipboard.h"
#include "platform/ui/ImageEncoders.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

QImage Region() {
    QImage image(9, 7, QImage::Format_RGB32);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            image.setPixel(x, y, qRgb(x * 28, y * 36, (x + y) * 16));
    return image;
}

QImage Decode(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST(ClipboardTest, Assign_ReplacesContentWithBitmapAndPng) {
    QGuiApplication::clipboard()->setText("earlier text");

    Clipboard()->Assign(Region());

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasText());
    EXPECT_EQ(data->data(BitmapMimeType), EncodeBitmap(Region()));
    EXPECT_EQ(Decode(data->data(BitmapMimeType)), Region());
    EXPECT_EQ(Decode(data->data(PngMimeType)), Region());
    EXPECT_EQ(data->data(PngMimeType), EncodePng(Region()));
}

QImage RegionWithAlpha() {
    QImage image(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixel(x, y, qRgba(x * 40, y * 60, 90, x == 0 ? 0 : 255 - x * 30));
    return image;
}

// Each format is made when first asked for, from the pixels copied at Assign: the same
// files as the encoders make of the image, transparency included, whatever becomes of the
// image afterwards.
TEST(ClipboardTest, Assign_ImageWithAlpha_SameFilesAsTheEncoders) {
    QImage image = RegionWithAlpha();

    Clipboard()->Assign(image);
    image.fill(Qt::black);

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(PngMimeType), EncodePng(RegionWithAlpha()));
    EXPECT_EQ(data->data(BitmapMimeType), EncodeBitmap(RegionWithAlpha()));
    QImage png;
    ASSERT_TRUE(png.loadFromData(data->data(PngMimeType)));
    EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32), RegionWithAlpha());
}

TEST(ClipboardTest, Assign_EmptyImageThrowsAndLeavesClipboard) {
    QGuiApplication::clipboard()->setText("earlier text");

    EXPECT_THROW(Clipboard()->Assign(QImage()), std::invalid_argument);
    EXPECT_THROW(Clipboard()->Assign(QImage(4, 0, QImage::Format_RGB32)), std::invalid_argument);

    EXPECT_EQ(QGuiApplication::clipboard()->text(), "earlier text");
}

// Without an X display the clipboard lives and dies with the process; nothing to hand on.
TEST(ClipboardTest, HandOver_OffX11DoesNothing) {
    Clipboard()->Assign(Region());
    EXPECT_EQ(Clipboard()->HandOver(), TClipboard::THandOver::None);
}

} // namespace
