// The memory file the keeper is handed: the pixels found in a well-formed one make the very
// files the program itself offers, and every malformed one is refused.

#include "platform/keeper/ClipboardKeeper.h"
#include "platform/keeper/KeeperPayload.h"
#include "platform/ui/ImageEncoders.h"

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The file as the program lays it out for the image.
QByteArray PayloadOf(const QImage& image) {
    // The rows are copied below as width * 4 bytes, which is right only for 32-bit pixels. An
    // RGB888 source has three bytes a pixel, so it has to be converted first.
    const QImage pixels = As32Bit(image);
    const TClipboardKeeperHeader header =
        ClipboardKeeperHeaderFor(uint32_t(pixels.width()), uint32_t(pixels.height()),
                                 pixels.format() == QImage::Format_ARGB32);
    QByteArray file(reinterpret_cast<const char*>(&header), sizeof header);
    // Rows go in one by one, so padding between scan lines stays out of the file: 5 x 3 pixels
    // give three rows of 20 bytes after the header.
    for (int y = 0; y < pixels.height(); ++y)
        file.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), pixels.width() * 4);
    return file;
}

// Alpha is 0 in column 2 and 255, 195 and 135 in rows 0 to 2 elsewhere, so swapped rows, columns
// or channels change the encoded files.
QImage Pattern(QImage::Format format) {
    QImage image(5, 3, format);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgba(x * 50, y * 80, (x + y) * 30, x == 2 ? 0 : 255 - y * 60));
    return image;
}

bool Parse(const QByteArray& file, TPixelRows& pixels) {
    return ParseKeeperPayload(reinterpret_cast<const uint8_t*>(file.constData()),
                              size_t(file.size()), pixels);
}

// The result is a deep copy, so it doesn't depend on the encoder's temporary staying alive.
QByteArray Bytes(const TFileBuffer& file) {
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Size));
}

TEST(KeeperPayloadTest, Pixels_MakeTheProgramsOwnFiles) {
    for (QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888}) {
        const QImage image = Pattern(format);
        const QByteArray file = PayloadOf(image);
        TPixelRows pixels;

        // A fatal check, because the encoders below would otherwise work on pixels that were never
        // filled in.
        ASSERT_TRUE(Parse(file, pixels)) << format;

        EXPECT_EQ(Bytes(*EncodeBitmapFile(pixels)), EncodeBitmap(image)) << format;
        EXPECT_EQ(Bytes(*EncodePngFile(pixels)), EncodePng(image)) << format;
    }
}

// Each case changes a well-formed file of a 5 x 3 image with alpha.
TEST(KeeperPayloadTest, Malformed_Refused) {
    const QByteArray good = PayloadOf(Pattern(QImage::Format_ARGB32));
    // Calling data() on the copy detaches it from the shared bytes, so good itself stays well
    // formed for the next case.
    const auto withField = [&](size_t offset, uint32_t value) {
        QByteArray file = good;
        std::memcpy(file.data() + offset, &value, sizeof value);
        return file;
    };
    const size_t width = offsetof(TClipboardKeeperHeader, Width);
    const size_t height = offsetof(TClipboardKeeperHeader, Height);
    const size_t flags = offsetof(TClipboardKeeperHeader, Flags);
    const size_t reserved = offsetof(TClipboardKeeperHeader, Reserved);
    // Its pixels would fit in 2^31 bytes, but not with the bitmap file's headers.
    QByteArray tooLarge = withField(width, 486737);
    // 486737 x 1103 is 536870911 pixels or 2147483644 bytes, four short of 2^31.
    const uint32_t tooLargeHeight = 1103;
    std::memcpy(tooLarge.data() + height, &tooLargeHeight, 4);
    // The sizes also probe the arithmetic: a width of 0x40000001 at four bytes a pixel is 2^32 +
    // 4, which 32 bits would cut to 4.
    const struct {
        const char* Name;
        QByteArray File;
    } cases[] = {
        {"empty", QByteArray()},
        {"header cut short", good.left(sizeof(TClipboardKeeperHeader) - 1)},
        {"header only", good.left(sizeof(TClipboardKeeperHeader))},
        {"last pixel cut short", good.left(good.size() - 1)},
        {"a byte too many", good + QByteArray(1, '\0')},
        {"the previous format's magic", QByteArray("TOLVACB1") + good.mid(8)},
        {"unknown flag", withField(flags, 2)},
        {"reserved set", withField(reserved, 1)},
        {"no width", withField(width, 0)},
        {"no height", withField(height, 0)},
        {"width for more pixels", withField(width, 6)},
        {"width times height past 32 bits", withField(width, 0x40000001)},
        {"too large for a bitmap file", tooLarge},
    };
    for (const auto& c : cases) {
        TPixelRows pixels;
        // No case has a width of 77, so finding it afterwards shows that a refusal wrote nothing
        // there.
        pixels.Width = 77;
        EXPECT_FALSE(Parse(c.File, pixels)) << c.Name;
        EXPECT_EQ(pixels.Width, 77u) << c.Name << ": the output is left alone";
    }
}

} // namespace
