/*
 * Checks cursor-file parsing, loading from disk and animation on a widget, mostly with files built
 * in memory as byte strings. Small builders nest into one another: numbers become bitmap data, a
 * bitmap goes into a one-image icon file, icons go into a frame list, and the list goes into a
 * RIFF container. The result passes through one parse helper, and other helpers flatten the parsed
 * frames and steps into plain vectors that can be compared. Accepted, decoded and rejected inputs
 * are tables of named cases, each run by one parameterised test. The animation tests parse the
 * same kind of bytes into a shared cursor handle and step it by hand or by its timer.
 */
#include "platform/ui/AnimatedCursor.h"
#include "platform/ui/CursorFile.h"
#include "tests/support/TestPaths.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// ---- Byte builders for small cursor files ---------------------------------------------------

std::string U16(std::uint16_t v) {
    // Low byte first, as RIFF and icon files store numbers: 0x0102 becomes the bytes 02 01. The
    // braces build the string from a list of characters, so zero bytes are kept rather than ending
    // it.
    return {char(v & 0xff), char(v >> 8)};
}
std::string U32(std::uint32_t v) {
    return {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24)};
}
std::string Words(std::vector<std::uint32_t> values) {
    std::string out;
    for (auto v : values)
        out += U32(v);
    return out;
}

// A RIFF chunk with its pad byte.
std::string Chunk(const std::string& id, const std::string& body) {
    // The size field counts the body alone, without the eight header bytes or the pad. A 7-byte
    // body is written with size 7 yet takes 16 bytes in the file.
    std::string out = id + U32(static_cast<std::uint32_t>(body.size())) + body;
    // The pad must be the character '\0'. A string literal "\0" would append nothing, because it
    // is read up to its first zero.
    return body.size() % 2 ? out + '\0' : out;
}

std::string Anih(std::uint32_t frames, std::uint32_t steps, std::uint32_t rate,
                 std::uint32_t flags) {
    // Nine words make 36 bytes, and the first of them states that size. The rate is in jiffies of
    // 1/60 s. In the flags, 1 says that frames are icon files and 2 that a sequence chunk is
    // present, so 3 means both.
    return Chunk("anih", Words({36, frames, steps, 0, 0, 0, 0, rate, flags}));
}

std::string Fram(const std::vector<std::string>& icons) {
    // The list type belongs to the body, so the LIST size includes these four bytes.
    std::string body = "fram";
    for (const auto& icon : icons)
        body += Chunk("icon", icon);
    return Chunk("LIST", body);
}

std::string Ani(const std::string& chunks) {
    return Chunk("RIFF", "ACON" + chunks);
}

// A 32-bit bitmap as icon files hold it; pixels are ARGB, top row first, and the mask
// marks pixels that do not show.
std::string Dib32(int width, int height, const std::vector<std::uint32_t>& argb,
                  const std::vector<bool>& mask) {
    // The header comes to 40 bytes: 12 for the first three words, 4 for planes and depth, and 24
    // for the rest. The height is doubled because an icon bitmap counts its colour rows and its
    // mask rows together.
    std::string out = Words({40, std::uint32_t(width), std::uint32_t(2 * height)}) + U16(1) +
                      U16(32) + Words({0, 0, 0, 0, 0, 0});
    // Bitmap rows are stored from the bottom up, so the last row of the argument is written first.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            out += U32(argb[y * width + x]);
    }
    // Mask rows have one bit per pixel and are padded to a multiple of 32 bits. A width of 2 gives
    // (2 + 31) / 32 * 4 = 4 bytes.
    const int maskStride = (width + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::string row(maskStride, '\0');
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit: x = 0 sets 0x80 and x = 1 sets 0x40. The
            // remainder is taken first, then the shift, then the OR, so no brackets are needed.
            if (mask[y * width + x])
                row[x / 8] = char(row[x / 8] | 0x80 >> x % 8);
        }
        out += row;
    }
    return out;
}

// A palette bitmap of 1, 4 or 8 bits per pixel; palette entries are 0xRRGGBB.
std::string DibIndexed(int bits, int width, int height, const std::vector<std::uint32_t>& palette,
                       const std::vector<int>& indices, const std::vector<bool>& mask) {
    // The palette length goes into the header's colours-used field, so a palette may hold fewer
    // entries than the depth allows, or more, and the tests use both.
    std::string out = Words({40, std::uint32_t(width), std::uint32_t(2 * height)}) + U16(1) +
                      U16(bits) + Words({0, 0, 0, 0, std::uint32_t(palette.size()), 0});
    // Written low byte first, 0xRRGGBB becomes blue, green, red and a zero, which is the layout of
    // a bitmap palette entry.
    for (auto colour : palette)
        out += U32(colour);
    const int stride = (width * bits + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            // Pixels fill each byte from its high end. With 4 bits, x = 0 is shifted by 8 - 4 - 0
            // = 4 into the high half and x = 1 by 8 - 4 - 4 = 0 into the low half. With 8 bits the
            // shift is 0. An index must fit in its bits, or it would spill into its neighbour.
            row[bit / 8] = char(row[bit / 8] | indices[y * width + x] << (8 - bits - bit % 8));
        }
        out += row;
    }
    const int maskStride = (width + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::string row(maskStride, '\0');
        for (int x = 0; x < width; ++x) {
            if (mask[y * width + x])
                row[x / 8] = char(row[x / 8] | 0x80 >> x % 8);
        }
        out += row;
    }
    return out;
}

// An icon (type 1) or cursor (type 2) file with one image.
std::string IconFile(std::uint16_t type, int width, int height, int hotX, int hotY,
                     const std::string& image) {
    // The file header takes 6 bytes and the single directory entry 16, so the image starts at
    // offset 22. The two fields given the hot spot have that meaning only in cursors; in icons
    // they hold planes and depth.
    return U16(0) + U16(type) + U16(1) + char(width) + char(height) + '\0' + '\0' + U16(hotX) +
           U16(hotY) + U32(std::uint32_t(image.size())) + U32(22) + image;
}

std::string Cur(int hotX, int hotY, const std::string& dib) {
    // The directory entry says 2 x 2 whatever the image holds. Several cases put a larger image
    // behind it, so the image's own header has to decide the size.
    return IconFile(2, 2, 2, hotX, hotY, dib);
}

constexpr std::uint32_t Red = 0xffff0000;
constexpr std::uint32_t Green = 0xff00ff00;
constexpr std::uint32_t Blue = 0xff0000ff;
constexpr std::uint32_t Clear = 0;

// A 2 x 2 cursor in one colour, its bottom-right pixel masked out. Without alpha in the
// colour rows the mask is what counts.
std::string SolidCur(std::uint32_t colour, int hotX = 1, int hotY = 0) {
    // Dropping the alpha byte turns 0xffff0000 into 0x00ff0000. With alpha left in, the mask would
    // be ignored and the bottom-right pixel would show, as the AlphaChannelWins case demonstrates.
    const std::uint32_t rgb = colour & 0xffffff;
    return Cur(hotX, hotY, Dib32(2, 2, {rgb, rgb, rgb, rgb}, {false, false, false, true}));
}

// PNG is lossless, so the pixels put in can be compared exactly with the pixels decoded later.
std::string PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Parses from a heap block of exactly the file's size, so a read past the end is one that
// AddressSanitizer sees.
std::optional<AnimatedCursorData> Parse(const std::string& bytes) {
    // fromRawData makes no copy, so the parser reads this very block. The block is freed on
    // return, which means that the parsed result must not keep pointing into the file bytes.
    std::vector<char> exact(bytes.begin(), bytes.end());
    return ParseCursorFile(QByteArray::fromRawData(exact.data(), qsizetype(exact.size())));
}

std::vector<std::uint32_t> Pixels(const QImage& image) {
    std::vector<std::uint32_t> out;
    // Converting to one format first lets images from different decoders be compared. The values
    // are not premultiplied by alpha, so half-transparent red reads as 0x80ff0000.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x)
            out.push_back(argb.pixel(x, y));
    }
    return out;
}

// Gives the frame index shown at each step, in playing order. A frame can occur several times or
// not at all, so the length is the step count and not the frame count.
std::vector<int> StepFrames(const AnimatedCursorData& data) {
    std::vector<int> out;
    for (const auto& step : data.Steps)
        out.push_back(step.Frame);
    return out;
}

std::vector<int> StepDurations(const AnimatedCursorData& data) {
    std::vector<int> out;
    for (const auto& step : data.Steps)
        out.push_back(step.DurationMs);
    return out;
}

QByteArray CommittedAni() {
    QFile file(QString::fromStdString(SourceDir()) + "/images/copyscreen.ani");
    // An ASSERT cannot be used here because it returns without a value. If the file does not open,
    // the caller gets an empty array and its own ASSERT ends the test.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// ---- The shipped cursor -------------------------------------------------------------------

TEST(CommittedCursor, HasFourCrosshairFramesPlayedOutAndBack) {
    const auto data = ParseCursorFile(CommittedAni());

    ASSERT_TRUE(data);
    ASSERT_EQ(data->Frames.size(), 4u);
    // Four stored images serve six steps: the sequence runs up to frame 3 and back to frame 1, and
    // wrapping to step 0 closes the loop without showing frame 0 twice.
    EXPECT_EQ(StepFrames(*data), (std::vector<int>{0, 1, 2, 3, 2, 1}));
    // 8 and 5 jiffies of 1/60 s.
    EXPECT_EQ(StepDurations(*data), (std::vector<int>{133, 83, 83, 133, 83, 83}));
    for (const auto& frame : data->Frames) {
        EXPECT_EQ(frame.Image.size(), QSize(32, 32));
        EXPECT_EQ(frame.HotSpot, QPoint(15, 15));
        EXPECT_EQ(frame.Image.pixel(15, 15), 0xff000000u) << "the hot spot is the black centre";
        // Only alpha is compared, since the colour stored under a fully transparent pixel has no
        // visible effect.
        EXPECT_EQ(qAlpha(frame.Image.pixel(0, 0)), 0) << "the corners are transparent";
    }
    // Guards against one image being decoded for several frames, which the size and hot spot
    // checks would not notice.
    EXPECT_NE(Pixels(data->Frames[0].Image), Pixels(data->Frames[3].Image));
}

TEST(CommittedCursor, EveryTruncationIsRejectedWithoutReadingPastTheEnd) {
    const std::string whole = CommittedAni().toStdString();
    // Without this, an empty or unopened file would leave the loop below with nothing to check and
    // the test would pass. Twelve bytes are the RIFF tag, the size and the form type.
    ASSERT_GT(whole.size(), 12u);

    // Stops one byte short of the whole file, which is valid. Length 0 is included, so the empty
    // input is covered too.
    for (std::size_t length = 0; length < whole.size(); ++length)
        ASSERT_FALSE(Parse(whole.substr(0, length))) << "cut at " << length;
}

// ---- Well-formed and tolerated variants ---------------------------------------------------

TEST(ParseCursorFile, ReadsFramesSequenceAndRatesOfAnAnimation) {
    // Rates belong to steps, not to frames: frame 1 plays at steps 0 and 2 with different times.
    // The rates 0, 2 and 3 give 6, 2 and 3 jiffies, hence 100, 33 and 50 ms.
    const std::string file =
        Ani(Anih(2, 3, 6, 3) + Chunk("rate", Words({0, 2, 3})) + Chunk("seq ", Words({1, 0, 1})) +
            Fram({SolidCur(Red), SolidCur(Green, 0, 1)}));

    const auto data = Parse(file);

    ASSERT_TRUE(data);
    ASSERT_EQ(data->Frames.size(), 2u);
    EXPECT_EQ(Pixels(data->Frames[0].Image), (std::vector<std::uint32_t>{Red, Red, Red, Clear}));
    EXPECT_EQ(Pixels(data->Frames[1].Image),
              (std::vector<std::uint32_t>{Green, Green, Green, Clear}));
    EXPECT_EQ(data->Frames[0].HotSpot, QPoint(1, 0));
    EXPECT_EQ(data->Frames[1].HotSpot, QPoint(0, 1));
    EXPECT_EQ(StepFrames(*data), (std::vector<int>{1, 0, 1}));
    // A zero rate falls back to the header's 6 jiffies.
    EXPECT_EQ(StepDurations(*data), (std::vector<int>{100, 33, 50}));
}

struct TolerableCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it must be
    // unique within the table and made of letters and digits.
    const char* Name;
    std::string Bytes;
    // The frame index expected at each step, not the number of frames in the file.
    std::vector<int> Frames;
    std::vector<int> DurationsMs;
};

class ParseTolerable : public testing::TestWithParam<TolerableCase> {};

TEST_P(ParseTolerable, GivesASaneCursor) {
    const auto data = Parse(GetParam().Bytes);

    // The result is an optional, so the test has to stop here before it is dereferenced.
    ASSERT_TRUE(data);
    EXPECT_EQ(StepFrames(*data), GetParam().Frames);
    EXPECT_EQ(StepDurations(*data), GetParam().DurationsMs);
}

// The two colours tell the frames apart: the top-left pixel is red for frame 0 and blue for frame
// 1.
const std::string TwoFrames = Fram({SolidCur(Red), SolidCur(Blue)});

// Returns a QImage, which can be used before an application object exists. That matters because a
// constant below is built from it during static initialisation; a QPixmap would need the
// application first.
QImage SolidImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// An animation of one step over many copies of one frame.
std::string Repeated(std::uint32_t frames, const std::string& icon) {
    // The header count equals the number of icons, so only a limit on frames or pixels can decide
    // the outcome. The single step shows frame 0 for 3 jiffies, or 50 ms.
    return Ani(Anih(frames, 1, 3, 1) + Fram(std::vector<std::string>(frames, icon)));
}

// The largest cursor image, small in the file.
const std::string LargestCur = Cur(0, 0, PngBytes(SolidImage(256)));

// Times are rounded to the nearest millisecond: 1 jiffy is 16.67 and becomes 17, 2 jiffies are
// 33.33 and become 33. A result too large for an int stops at 2147483647. In the long-tables case
// the sequence entries of 7 name no frame, but they lie beyond the two steps and are not used. 64
// images of 256 x 256 make 4194304 pixels, which is the most accepted; the malformed table tries
// 65.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTolerable,
    testing::Values(
        TolerableCase{
            "NoSequenceStepsFollowFrames", Ani(Anih(2, 2, 3, 1) + TwoFrames), {0, 1}, {50, 50}},
        TolerableCase{"ZeroRatesLastOneJiffy", Ani(Anih(2, 2, 0, 1) + TwoFrames), {0, 1}, {17, 17}},
        TolerableCase{"OuterSizePastTheEndIsClamped",
                      "RIFF" + U32(100000) + "ACON" + Anih(2, 2, 3, 1) + TwoFrames,
                      {0, 1},
                      {50, 50}},
        TolerableCase{"OddUnknownChunkWithPadIsSkipped",
                      Ani(Chunk("LIST", "INFOabc") + Anih(2, 2, 3, 1) + TwoFrames),
                      {0, 1},
                      {50, 50}},
        TolerableCase{"MissingPadAfterTheLastChunk",
                      Ani(Anih(2, 2, 3, 1) + TwoFrames + "junk" + U32(1) + "x"),
                      {0, 1},
                      {50, 50}},
        TolerableCase{
            "MoreIconsThanFramesAreIgnored", Ani(Anih(1, 1, 3, 1) + TwoFrames), {0}, {50}},
        TolerableCase{"LongTablesAreReadToTheStepCount",
                      Ani(Anih(2, 2, 3, 3) + Chunk("rate", Words({1, 2, 3, 4})) +
                          Chunk("seq ", Words({1, 1, 7, 7})) + TwoFrames),
                      {1, 1},
                      {17, 33}},
        TolerableCase{"HugeRateIsCapped",
                      Ani(Anih(1, 1, 0xffffffff, 1) + Fram({SolidCur(Red)})),
                      {0},
                      {2147483647}},
        TolerableCase{"PlainCursorIsOneStep", SolidCur(Red), {0}, {0}},
        TolerableCase{"AsManyFramesAsAllowed", Repeated(256, SolidCur(Red)), {0}, {50}},
        TolerableCase{"AsManyPixelsAsAllowed", Repeated(64, LargestCur), {0}, {50}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Image payloads -----------------------------------------------------------------------

struct ImageCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::uint32_t> Pixels; // 2 x 2, top row first
    QPoint HotSpot;
};

class ParseImage : public testing::TestWithParam<ImageCase> {};

TEST_P(ParseImage, DecodesPixelsAndHotSpot) {
    const auto data = Parse(GetParam().Bytes);

    ASSERT_TRUE(data);
    // Guards the index below, and confirms that a plain cursor file gives exactly one frame.
    ASSERT_EQ(data->Frames.size(), 1u);
    EXPECT_EQ(Pixels(data->Frames[0].Image), GetParam().Pixels);
    EXPECT_EQ(data->Frames[0].HotSpot, GetParam().HotSpot);
}

QImage TwoByTwo(std::vector<std::uint32_t> argb) {
    QImage image(2, 2, QImage::Format_ARGB32);
    // Walks the pixels row by row: i = 2 is column 0 of row 1. The vector must hold at least four
    // values.
    for (int i = 0; i < 4; ++i)
        image.setPixel(i % 2, i / 2, argb[i]);
    return image;
}

// One pixel with alpha is enough to make the mask irrelevant, so AlphaChannelWins masks all four
// and still expects them. Without alpha, unmasked pixels become opaque: 0x0000ff turns into
// 0xff0000ff. Index 200 in a two-entry palette gives opaque black instead of a read past the
// palette. An icon has no hot spot, so the middle is used, 2 / 2 = 1, and a cursor's hot spot (40,
// 9) is pulled in to the last pixel, (1, 1).
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseImage,
    testing::Values(
        ImageCase{"AlphaChannelWins",
                  Cur(0, 0, Dib32(2, 2, {Red, 0x80ff0000, Clear, Blue}, {true, true, true, true})),
                  {Red, 0x80ff0000, Clear, Blue},
                  {0, 0}},
        ImageCase{
            "NoAlphaUsesTheMask",
            Cur(1, 1,
                Dib32(2, 2, {0xff0000, 0x00ff00, 0x0000ff, 0xffffff}, {false, true, false, false})),
            {Red, Clear, Blue, 0xffffffff},
            {1, 1}},
        ImageCase{"OneBitPalette",
                  Cur(0, 1,
                      DibIndexed(1, 2, 2, {0x000000, 0xffffff}, {1, 0, 0, 1},
                                 {false, false, true, false})),
                  {0xffffffff, 0xff000000, Clear, 0xffffffff},
                  {0, 1}},
        ImageCase{"FourBitPalette",
                  Cur(0, 0,
                      DibIndexed(4, 2, 2, {0, 0xff0000, 0x00ff00, 0x0000ff}, {1, 2, 3, 0},
                                 {false, false, false, true})),
                  {Red, Green, Blue, Clear},
                  {0, 0}},
        ImageCase{"EightBitIndexPastThePaletteIsBlack",
                  Cur(0, 0,
                      DibIndexed(8, 2, 2, {0xff0000, 0x00ff00}, {0, 1, 200, 1},
                                 {false, false, false, false})),
                  {Red, Green, 0xff000000, Green},
                  {0, 0}},
        ImageCase{"PngPayload",
                  Cur(1, 0, PngBytes(TwoByTwo({Red, Clear, Green, Blue}))),
                  {Red, Clear, Green, Blue},
                  {1, 0}},
        ImageCase{"IconHotSpotIsTheMiddle",
                  IconFile(1, 2, 2, 0, 0,
                           Dib32(2, 2, {Red, Red, Red, Red}, {false, false, false, false})),
                  {Red, Red, Red, Red},
                  {1, 1}},
        ImageCase{"HotSpotOutsideIsClamped",
                  Cur(40, 9, Dib32(2, 2, {Red, Red, Red, Red}, {false, false, false, false})),
                  {Red, Red, Red, Red},
                  {1, 1}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Malformed files ----------------------------------------------------------------------

struct MalformedCase {
    const char* Name;
    std::string Bytes;
};

class ParseMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ParseMalformed, GivesNoCursor) {
    EXPECT_FALSE(Parse(GetParam().Bytes));
}

const std::string OneFrame = Fram({SolidCur(Red)});
// A valid 64-byte bitmap: 40 for the header, 16 for the colours and 8 for the mask. The patched
// cases start from it, so the changed field is what makes them fail.
const std::string GoodDib = Dib32(2, 2, {Red, Red, Red, Red}, {false, false, false, false});

// A DIB whose header fields at a given offset are replaced.
std::string PatchedDib(std::size_t offset, const std::string& bytes) {
    // Works on a copy and overwrites as many bytes as it is given, so the length stays the same.
    // The offsets used below are 4 for width, 8 for height, 14 for depth and 16 for compression.
    std::string dib = GoodDib;
    dib.replace(offset, bytes.size(), bytes);
    return dib;
}

// A PNG whose header claims 100000 x 100000 pixels.
std::string HugePng() {
    std::string png = PngBytes(SolidImage(1));
    // Width and height follow the 8-byte signature and the 8 bytes of length and tag, high byte
    // first: 0x000186a0 is 100000. The explicit length 8 is needed because the literal starts with
    // a zero byte.
    png.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
    return png;
}

// Several sizes are picked to wrap in 32-bit arithmetic: 0xfffffff8 plus an 8-byte chunk header is
// 0, and 0x40000000 steps of 4 bytes are also 0, so a check on the wrapped sum would accept them.
// The cuts fall on exact borders: 40 + 8 keeps the header and one of two colour rows, 40 + 8 + 8
// keeps header, palette and colours but no mask, and 33 keeps the PNG signature and its header
// chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMalformed,
    testing::Values(
        MalformedCase{"Empty", ""}, MalformedCase{"RiffHeaderOnly", "RIFF"},
        MalformedCase{"NotACursorForm", Chunk("RIFF", "WAVE" + Anih(1, 1, 3, 1) + OneFrame)},
        MalformedCase{"OuterSizeTooSmall", "RIFF" + U32(2) + "ACON" + Anih(1, 1, 3, 1) + OneFrame},
        MalformedCase{"HeaderChunkTooShort",
                      Ani(Chunk("anih", Words({36, 1, 1, 0, 0})) + OneFrame)},
        MalformedCase{"ChunkSizePastTheEnd", Ani(OneFrame + "anih" + U32(1000) + Words({36, 1}))},
        MalformedCase{"ChunkSizeNearFourGigabytes",
                      Ani("anih" + U32(0xfffffff8) + Words({36, 1, 1}) + OneFrame)},
        MalformedCase{"IconChunkPastItsList",
                      Ani(Anih(1, 1, 3, 1) +
                          Chunk("LIST", "fram" + std::string("icon") + U32(5000) + SolidCur(Red)))},
        MalformedCase{"TrailingPartOfAChunkHeader", Ani(Anih(1, 1, 3, 1) + OneFrame + "seq")},
        MalformedCase{"ZeroFrames", Ani(Anih(0, 1, 3, 1) + OneFrame)},
        MalformedCase{"ZeroSteps", Ani(Anih(1, 0, 3, 1) + OneFrame)},
        MalformedCase{"HugeFrameCount", Ani(Anih(0xffffffff, 1, 3, 1) + OneFrame)},
        MalformedCase{"MoreFramesThanAllowed", Repeated(257, SolidCur(Red))},
        MalformedCase{"MorePixelsThanAllowed", Repeated(65, LargestCur)},
        MalformedCase{"HugeStepCountWithoutSequence", Ani(Anih(1, 0xffffffff, 3, 1) + OneFrame)},
        MalformedCase{"HugeStepCountWithShortSequence",
                      Ani(Anih(1, 0x40000000, 3, 3) + Chunk("seq ", Words({0})) + OneFrame)},
        MalformedCase{"SequenceIndexOutOfRange",
                      Ani(Anih(2, 2, 3, 3) + Chunk("seq ", Words({0, 2})) + TwoFrames)},
        MalformedCase{"SequenceFlagWithoutSequence", Ani(Anih(1, 1, 3, 3) + OneFrame)},
        MalformedCase{"RateTableShorterThanSteps",
                      Ani(Anih(2, 2, 3, 1) + Chunk("rate", Words({4})) + TwoFrames)},
        MalformedCase{"RawBitmapFrames", Ani(Anih(1, 1, 3, 0) + OneFrame)},
        MalformedCase{"NoHeader", Ani(OneFrame)},
        MalformedCase{"NoFrameList", Ani(Anih(1, 1, 3, 1))},
        MalformedCase{"TwoHeaders", Ani(Anih(1, 1, 3, 1) + Anih(1, 1, 3, 1) + OneFrame)},
        MalformedCase{"IconNotAnIconFile", Ani(Anih(1, 1, 3, 1) + Fram({"garbage!"}))},
        MalformedCase{"IconDirectoryTruncated", U16(0) + U16(2) + U16(3) + std::string(20, '\0')},
        MalformedCase{"IconImagePastTheEnd", U16(0) + U16(2) + U16(1) + std::string(4, '\x02') +
                                                 U32(0) + U32(0x7fffffff) + U32(22)},
        MalformedCase{"ImageOffsetPastTheEnd", U16(0) + U16(2) + U16(1) + std::string(4, '\x02') +
                                                   U32(0) + U32(4) + U32(0xfffffff0) + "abcd"},
        MalformedCase{"BitmapWiderThanACursor", Cur(0, 0, PatchedDib(4, U32(100000)))},
        MalformedCase{"BitmapNegativeWidth", Cur(0, 0, PatchedDib(4, U32(0xfffffffe)))},
        MalformedCase{"BitmapZeroHeight", Cur(0, 0, PatchedDib(8, U32(0)))},
        MalformedCase{"BitmapCompressed", Cur(0, 0, PatchedDib(16, U32(1)))},
        MalformedCase{"BitmapOddDepth", Cur(0, 0, PatchedDib(14, U16(7)))},
        MalformedCase{
            "BitmapPaletteLargerThanItsDepth",
            Cur(0, 0, DibIndexed(1, 2, 2, {0, 1, 2}, {0, 0, 0, 0}, {false, false, false, false}))},
        MalformedCase{"BitmapPixelsPastTheEnd", Cur(0, 0, GoodDib.substr(0, 40 + 8))},
        MalformedCase{
            "PaletteBitmapWithoutMask",
            Cur(0, 0,
                DibIndexed(1, 2, 2, {0, 0xffffff}, {0, 1, 1, 0}, {false, false, false, false})
                    .substr(0, 40 + 8 + 8))},
        MalformedCase{"PngLargerThanACursor", Cur(0, 0, HugePng())},
        MalformedCase{"PngBodyCorrupt",
                      Cur(0, 0, PngBytes(SolidImage(1)).substr(0, 33) + std::string(40, 'x'))}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Loading from a file ------------------------------------------------------------------

TEST(LoadCursorFromFileW, LoadsTheShippedAnimation) {
    const HCURSOR cursor =
        LoadCursorFromFileW(QString::fromStdString(SourceDir()) + "/images/copyscreen.ani");

    ASSERT_TRUE(cursor);
    EXPECT_TRUE(cursor->IsAnimated());
    EXPECT_EQ(cursor->FrameCursor(2).hotSpot(), QPoint(15, 15));
}

TEST(LoadCursorFromFileW, GivesNullForWhatIsNotACursorFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile garbage(dir.filePath("garbage.ani"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The length is given because the literal contains zeros and would otherwise end at the first
    // one. The header promises 16 more bytes, but only 8 follow, and the chunk tag has no size
    // after it.
    garbage.write(QByteArray("RIFF\x10\0\0\0ACONanih", 16));
    // Closing writes out what is still buffered, so the loader sees the full 16 bytes.
    garbage.close();
    QFile empty(dir.filePath("empty.ani"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    // Covers a path that does not exist, a directory, the broken file, an empty file and a device
    // that never ends. Reading the last one to its end would never return, so the loader has to
    // refuse it or limit how much it reads.
    for (const QString& path : {dir.filePath("missing.ani"), dir.path(), garbage.fileName(),
                                empty.fileName(), QString("/dev/zero")})
        EXPECT_FALSE(LoadCursorFromFileW(path)) << path.toStdString();
}

// ---- Animation ----------------------------------------------------------------------------

HCURSOR MakeCursor(const std::string& bytes) {
    // Not const, so that the parsed data can be moved into the cursor. Each call makes a separate
    // object, even for equal bytes, and the test that shows two cursors in turn relies on this.
    auto data = Parse(bytes);
    EXPECT_TRUE(data);
    return std::make_shared<const AnimatedCursor>(std::move(*data));
}

QImage ShownImage(const QWidget& widget) {
    // Reads the picture back from the widget itself, so the tests check what was really applied
    // and not just the animator's state.
    return widget.cursor().pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(CursorAnimator, StepsThroughTheSequenceAndWrapsAround) {
    QWidget widget;
    auto* animator = new CursorAnimator(&widget);
    // Steps 0 and 1 both show frame 1, so the step number has to advance even where the picture
    // stays the same. Rates of 6, 12 and 18 jiffies give 100, 200 and 300 ms.
    const HCURSOR cursor = MakeCursor(Ani(Anih(2, 3, 6, 3) + Chunk("rate", Words({6, 12, 18})) +
                                          Chunk("seq ", Words({1, 1, 0})) +
                                          Fram({SolidCur(Red), SolidCur(Blue, 0, 1)})));

    animator->Show(cursor);
    std::vector<int> steps{animator->CurrentStep()};
    std::vector<int> times{animator->StepTimeMs()};
    std::vector<std::uint32_t> colours{ShownImage(widget).pixel(0, 0)};
    // Three advances over three steps end back at step 0. The event loop does not run here, so the
    // timer cannot add steps of its own.
    for (int i = 0; i < 3; ++i) {
        animator->Advance();
        steps.push_back(animator->CurrentStep());
        times.push_back(animator->StepTimeMs());
        colours.push_back(ShownImage(widget).pixel(0, 0));
    }

    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(times, (std::vector<int>{100, 200, 300, 100}));
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{Blue, Blue, Red, Blue}));
    EXPECT_EQ(widget.cursor().hotSpot(), QPoint(0, 1));
}

TEST(CursorAnimator, ShowingTheSameCursorAgainCarriesOnWhereItIs) {
    QWidget widget;
    auto* animator = new CursorAnimator(&widget);
    // Both cursors come from the same bytes. Whether the animation restarts therefore depends on
    // which object is shown, not on its content.
    const HCURSOR first = MakeCursor(Ani(Anih(2, 2, 6, 1) + TwoFrames));
    const HCURSOR second = MakeCursor(Ani(Anih(2, 2, 6, 1) + TwoFrames));
    animator->Show(first);
    // Leaves step 0, so that a restart can be told from carrying on.
    animator->Advance();

    animator->Show(first);
    const int afterSameCursor = animator->CurrentStep();
    animator->Show(second);
    const int afterOtherCursor = animator->CurrentStep();

    EXPECT_EQ(afterSameCursor, 1);
    EXPECT_EQ(afterOtherCursor, 0);
    EXPECT_EQ(ShownImage(widget).pixel(0, 0), Red);
}

TEST(CursorAnimator, TheTimerAdvancesTheSteps) {
    QWidget widget;
    auto* animator = new CursorAnimator(&widget);
    // The test keeps no handle of its own to this cursor, so the animation can go on only if the
    // animator holds one.
    animator->Show(MakeCursor(Ani(Anih(2, 2, 1, 1) + TwoFrames)));

    // Waiting runs the event loop, which the timer needs in order to fire. With two steps of 17 ms
    // each, step 1 comes round again if one check misses it. No events are handled after the wait,
    // so the colour below still belongs to step 1.
    EXPECT_TRUE(QTest::qWaitFor([&] { return animator->CurrentStep() == 1; }));
    EXPECT_EQ(ShownImage(widget).pixel(0, 0), Blue);
}

TEST(CursorAnimator, StaticCursorShowsWithoutATimer) {
    QWidget widget;
    auto* animator = new CursorAnimator(&widget);

    animator->Show(MakeCursor(SolidCur(Green)));

    // -1 means that no timer is running. A plain cursor's only step has a duration of 0 ms, and a
    // timer set to that would fire without pause.
    EXPECT_EQ(animator->StepTimeMs(), -1);
    EXPECT_EQ(ShownImage(widget).pixel(0, 0), Green);
    EXPECT_EQ(widget.cursor().hotSpot(), QPoint(1, 0));
}

TEST(CursorAnimator, NullCursorStopsAndRestoresTheDefault) {
    QWidget widget;
    auto* animator = new CursorAnimator(&widget);
    animator->Show(MakeCursor(Ani(Anih(2, 2, 6, 1) + TwoFrames)));
    // Makes sure that a picture cursor was set first; otherwise the arrow expected at the end
    // could simply be the one the widget began with.
    ASSERT_EQ(widget.cursor().shape(), Qt::BitmapCursor);

    animator->Show(nullptr);

    EXPECT_EQ(animator->StepTimeMs(), -1);
    EXPECT_EQ(animator->CurrentStep(), 0);
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
}

} // namespace
