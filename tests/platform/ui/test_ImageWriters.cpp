// The BMP, JPEG and PNG writers: what lands in the file, and that a failed save never
// destroys or half-writes a file.

#include "platform/ui/ImageEncoders.h"
#include "platform/ui/ImageWriters.h"
#include "platform/ui/JpegImage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flat areas, a gradient and noise, at an odd size: every PNG filter gets its turn and the
// bitmap rows have no padding to hide behind.
QImage Capture(int w = 67, int h = 45) {
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed makes each call return the same picture, which the tests rely on when they
    // compare a saved file with a second encoding of Capture().
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on
            // every platform.
            seed = seed * 1103515245 + 12345;
            // The top five bits give 0 to 31, which keeps the noisy channels in range: at most 100
            // + 124 = 224 for red, and at least 200 - 93 = 107 for blue.
            const int noise = int(seed >> 27);
            if (y < h / 3)
                image.setPixel(x, y, qRgb(250, 250, 250));
            else if (x < w / 2)
                image.setPixel(x, y, qRgb(x * 3, y * 5, 128));
            else
                image.setPixel(x, y, qRgb(100 + noise * 4, 60 + noise, 200 - noise * 3));
        }
    return image;
}

// A smooth picture, which JPEG reproduces closely.
QImage SmoothCapture() {
    QImage image(64, 48, QImage::Format_RGB32);
    // The factors keep each channel within a byte: 63 * 4 = 252, 47 * 5 = 235 and 255 - 126 = 129.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, 255 - x * 2));
    return image;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed when the function returns, so the text is on disk before the caller goes on.
// A failed assertion here leaves only this helper, not the test that called it.
void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Each byte is made unsigned before it is widened. A plain char of 0xFF may be -1 and would set
// all the higher bits. The caller must make sure that four bytes are there.
uint32_t LE32(const QByteArray& b, int at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// Walks the size of the first image, so the second must be at least as large; the caller asserts
// equal sizes first. Alpha is not compared.
int MaxChannelDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Tolerance also picks the test picture: zero marks a lossless writer, which gets the noisy one.
struct WriterCase {
    const char* Name;
    const char* FileName;
    std::function<void(const QImage&, const QString&)> Save;
    QByteArray Signature;
    int Tolerance; // largest channel difference allowed after reading back
};

class WriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(WriterTest, Save_WritesSignatureAndPixels) {
    const WriterCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(c.FileName);
    // Noise is what JPEG reproduces worst, so a lossy writer is judged on the smooth picture,
    // where a small tolerance still means something.
    const QImage image = c.Tolerance == 0 ? Capture() : SmoothCapture();

    c.Save(image, path);

    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith(c.Signature));
    QImage back;
    // Loaded from the bytes with no format named, so the file's extension cannot influence how it
    // is read.
    ASSERT_TRUE(back.loadFromData(bytes));
    ASSERT_EQ(back.size(), image.size());
    EXPECT_LE(MaxChannelDifference(back, image), c.Tolerance);
    // Hidden files are counted too, so a temporary file left behind by the save would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The file name has no say in the format: choosing the writer by extension is the caller's.
INSTANTIATE_TEST_SUITE_P(
    Writers, WriterTest,
    testing::Values(WriterCase{"BitmapUpperCase", "a.BMP", SaveBitmapFile, "BM", 0},
                    WriterCase{"PngMixedCase", "a.Png", SavePngFile, "\x89PNG\r\n\x1a\n", 0},
                    WriterCase{"PngNoExtension", "a", SavePngFile, "\x89PNG\r\n\x1a\n", 0},
                    WriterCase{"PngJpegExtension", "a.jpeg", SavePngFile, "\x89PNG\r\n\x1a\n", 0},
                    WriterCase{"JpegMixedCase", "a.Jpg",
                               [](const QImage& i, const QString& p) { SaveJpegFile(i, p); },
                               "\xFF\xD8\xFF", 12}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.Name); });

TEST(BitmapTest, Encode_Is32BitBottomUpInTheImagesOwnPixels) {
    const QImage image = Capture(5, 3);
    const QByteArray bmp = EncodeBitmap(image);

    // A 14-byte file header and a 40-byte info header, then 5 * 3 pixels of four bytes: 114 in
    // all. Asserted because the reads below use fixed offsets.
    ASSERT_EQ(bmp.size(), 54 + 5 * 3 * 4);
    EXPECT_EQ(LE32(bmp, 2), uint32_t(bmp.size()));
    EXPECT_EQ(LE32(bmp, 10), 54u);
    EXPECT_EQ(LE32(bmp, 18), 5u);
    EXPECT_EQ(LE32(bmp, 22), 3u); // positive: bottom-up
    EXPECT_EQ(uint8_t(bmp[28]), 32);
    EXPECT_EQ(LE32(bmp, 30), 0u); // BI_RGB
    // The first stored row is the image's last, byte for byte.
    EXPECT_EQ(bmp.mid(54, 20),
              QByteArray(reinterpret_cast<const char*>(image.constScanLine(2)), 20));
}

TEST(PngTest, Encode_KeepsTranslucentPixels) {
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 255));
    image.setPixel(1, 1, qRgba(200, 100, 50, 128));
    image.setPixel(3, 0, qRgba(0, 0, 0, 0));

    const QByteArray png = EncodePng(image);

    // Byte 25 follows the 8-byte signature, the chunk's length and type, the width and height at
    // four bytes each, and the bit depth.
    EXPECT_EQ(uint8_t(png[25]), 6); // colour type RGBA
    QImage back;
    ASSERT_TRUE(back.loadFromData(png));
    // Both sides must be in the same format, as the comparison is meant to cover the pixels and
    // their alpha exactly.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image);
}

// The image's format has an alpha channel but each pixel is opaque, so the encoder has to decide
// by the pixels and not by the format.
TEST(PngTest, Encode_OpaqueImageIsRgb) {
    const QByteArray png = EncodePng(Capture().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(uint8_t(png[25]), 2);
}

TEST(JpegTest, Encode_IsBaselineColour) {
    const QByteArray jpeg = EncodeJpeg(SmoothCapture());
    // In JPEG's compressed data an FF byte is followed by zero or a restart marker, so the coded
    // pixels themselves cannot produce either of these pairs.
    EXPECT_TRUE(jpeg.contains("\xFF\xC0"));  // baseline frame
    EXPECT_FALSE(jpeg.contains("\xFF\xC2")); // no progressive frame
    QImage back;
    ASSERT_TRUE(back.loadFromData(jpeg));
    EXPECT_FALSE(back.isGrayscale());
}

TEST(JpegTest, TJPEGImage_SavesWithQuality90) {
    QTemporaryDir dir;
    TJPEGImage jpeg;
    jpeg.Assign(Capture());
    jpeg.SaveToFile(dir.filePath("a.jpg"));
    // Compares whole files, which works because Capture() returns the same pixels at each call.
    EXPECT_EQ(ReadAll(dir.filePath("a.jpg")), EncodeJpeg(Capture(), 90));
}

TEST(WriterFailureTest, EmptyImage_ThrowsAndWritesNothing) {
    QTemporaryDir dir;
    // Covers a null image and one that has a height but no width. Both are refused as a bad
    // argument, not as a file error, and before any file appears.
    for (const QImage& empty : {QImage(), QImage(0, 5, QImage::Format_RGB32)}) {
        EXPECT_THROW(SavePngFile(empty, dir.filePath("a.png")), std::invalid_argument);
        EXPECT_THROW(SaveBitmapFile(empty, dir.filePath("a.bmp")), std::invalid_argument);
        EXPECT_THROW(SaveJpegFile(empty, dir.filePath("a.jpg")), std::invalid_argument);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Root writes anywhere, so a root test run looks at the folder as nobody would.
class EffectiveUser {
public:
    EffectiveUser() {
        // Only the effective user changes. The real user stays root, which is what lets the
        // destructor switch back. If there is no such account, the switch is skipped.
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            FSwitched = nobody && seteuid(nobody->pw_uid) == 0;
        }
    }
    ~EffectiveUser() {
        if (FSwitched) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }

private:
    bool FSwitched = false;
};

TEST(WriterFailureTest, ReadOnlyFolder_ThrowsSystemTextAndWritesNothing) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(folder));
    // QTemporaryDir makes its folder accessible to its owner alone. It is opened for passing
    // through, so that the switched user fails at the locked folder and not one level above it.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);

    int code = 0;
    QString message;
    {
        // The inner block ends the switch before the folder is listed and before the temporary
        // folder is removed, both of which should run as the original user.
        EffectiveUser user;
        try {
            SavePngFile(Capture(), folder + "/shot.png");
        } catch (const EInOutError& e) {
            code = e.ErrorCode();
            message = e.Message();
        }
    }

    // Code starts at 0, so a save that threw nothing fails here as well.
    EXPECT_EQ(code, EACCES);
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(strerror(EACCES))))
        << message.toStdString();
    EXPECT_TRUE(message.contains(folder + "/shot.png"));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(WriterFailureTest, ExistingFile_IsReplacedWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    // Much longer than the new picture, so writing over it in place without cutting it short would
    // leave a tail of x and fail the comparison.
    WriteText(path, QByteArray(200000, 'x'));

    SavePngFile(Capture(), path);

    EXPECT_EQ(ReadAll(path), EncodePng(Capture()));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A file-size limit makes the write itself fail part way, as a full disk would.
TEST(WriterFailureTest, FailedWrite_KeepsExistingFileAndLeavesNoOther) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.bmp");
    WriteText(path, "the earlier capture");

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
    // privileges. The bitmap needs 54 + 100 * 100 * 4 = 40054 bytes and runs into the limit part
    // way.
    small.rlim_cur = 1000;
    // By default this signal ends the process. Once it is ignored, the write fails with EFBIG
    // instead, which the writer can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int code = 0;
    try {
        SaveBitmapFile(Capture(100, 100), path);
    } catch (const EInOutError& e) {
        code = e.ErrorCode();
    }
    // Restored before the checks, since the limit holds for the whole process and would also cut
    // off test output sent to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(ReadAll(path), QByteArray("the earlier capture"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"shot.bmp"});
}

TEST(WriterFailureTest, ExistingFile_KeepsItsPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath("shot.png");
    WriteText(path, "old");
    // 0640 differs from both 0600 and 0644, the modes a new file commonly gets, so finding it
    // afterwards means that it was carried over.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);

    SavePngFile(Capture(), path);

    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace
