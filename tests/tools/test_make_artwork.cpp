/*
 * Checks the artwork in the source tree in two ways. One test runs the generator into a temporary
 * folder and compares its output with the committed files, so a change to either side alone fails.
 * The others read the committed launcher icons and magnifier picture and probe chosen pixels for
 * their transparency, without running the generator.
 */
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Committed(const QString& name) {
    return QString::fromStdString(SourceDir()) + "/" + name;
}

// A file that cannot be opened fails the test but does not stop it; the result is then empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

constexpr int IconSizes[] = {16, 32, 48, 64, 128, 256};

// Both places take the one argument: 16 gives 16x16/apps/tolvascreenshot.png.
QString IconName(int side) {
    return QStringLiteral("%1x%1/apps/tolvascreenshot.png").arg(side);
}

TEST(MakeArtwork, RedrawsTheCommittedFilesByteForByte) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    QProcess generator;
    generator.start(MAKE_ARTWORK,
                    {dir.filePath("images"), dir.filePath("icons"), dir.filePath("pictures")});
    // No time limit; it returns false if the generator could not be started.
    ASSERT_TRUE(generator.waitForFinished(-1));

    ASSERT_EQ(generator.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(generator.exitCode(), 0) << generator.readAllStandardError().toStdString();
    QStringList names{"images/copyscreen.ani", "images/glass.png", "images/color.bmp"};
    for (int side : IconSizes)
        names << "icons/" + IconName(side);
    // The names come from the committed folder, so a picture added there is compared without a
    // change here.
    const QDir pictures(Committed("editor/pictures"));
    for (const QString& picture : pictures.entryList(QDir::Files))
        names << "pictures/" + picture;
    // Catches the opposite case, a picture that is drawn but not committed. Both lists are sorted
    // by name, so the order of creation does not matter.
    ASSERT_EQ(QDir(dir.filePath("pictures")).entryList(QDir::Files),
              pictures.entryList(QDir::Files));
    for (const QString& name : names) {
        const QByteArray drawn = ReadAll(dir.filePath(name));
        // The generator's folders sit elsewhere in the source tree: icons/ under launcher/,
        // pictures/ under editor/, while images/ keeps its path.
        const QString committed = name.startsWith("icons/")      ? "launcher/" + name
                                  : name.startsWith("pictures/") ? "editor/" + name
                                                                 : name;
        EXPECT_FALSE(drawn.isEmpty()) << name.toStdString();
        // Comparing inside EXPECT_TRUE keeps the bytes of both files out of a failure message.
        EXPECT_TRUE(drawn == ReadAll(Committed(committed)))
            << name.toStdString()
            << " differs from what the generator draws; run the artwork target";
    }
}

// Desktops take an icon from the folder named after its size, and show it on any background:
// exactly that size, a tile with clear corners, and opaque where the region is.
TEST(LauncherIcon, EachSizeIsExactWithClearCornersAndAnOpaqueTile) {
    for (int side : IconSizes) {
        const QImage icon = QImage(Committed("launcher/icons/" + IconName(side)))
                                .convertToFormat(QImage::Format_ARGB32);
        // Stops on a missing or wrongly sized icon before the probes below read outside it.
        ASSERT_EQ(icon.size(), QSize(side, side)) << side;
        // For side 16 these are 15 and 8, so the opaque points are (8, 8), (4, 8) and (8, 4).
        const int last = side - 1, middle = side / 2;
        for (QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(qAlpha(icon.pixel(corner)), 0)
                << side << " at " << corner.x() << "," << corner.y();
        for (QPoint inside :
             {QPoint(middle, middle), QPoint(side / 4, middle), QPoint(middle, side / 4)})
            EXPECT_EQ(qAlpha(icon.pixel(inside)), 255)
                << side << " at " << inside.x() << "," << inside.y();
    }
}

// The picture lies over the 120 x 90 view of the 40 x 30 pixels round the pointer, each
// shown as a 3 x 3 block; the pointer's own pixel is the block at (60..62, 45..47).
TEST(GlassPicture, FramesTheViewAndMarksTheCentreBlockLeavingItClear) {
    const QImage glass =
        QImage(Committed("images/glass.png")).convertToFormat(QImage::Format_ARGB32);

    ASSERT_EQ(glass.size(), QSize(120, 90));
    // The four corners and one point along each side.
    for (QPoint edge : {QPoint(0, 0), QPoint(119, 0), QPoint(0, 89), QPoint(119, 89), QPoint(60, 0),
                        QPoint(0, 45), QPoint(119, 45), QPoint(60, 89)})
        EXPECT_EQ(qAlpha(glass.pixel(edge)), 255) << "frame at " << edge.x() << "," << edge.y();
    for (int y = 45; y <= 47; ++y) {
        for (int x = 60; x <= 62; ++x)
            EXPECT_EQ(qAlpha(glass.pixel(x, y)), 0) << "centre block at " << x << "," << y;
    }
    // The mark is one pixel wide and spans (59..63, 44..48); this takes the middle of each side.
    for (QPoint around : {QPoint(59, 46), QPoint(63, 46), QPoint(61, 44), QPoint(61, 48)})
        EXPECT_EQ(qAlpha(glass.pixel(around)), 255)
            << "mark at " << around.x() << "," << around.y();
    // These points avoid row 46 and column 61, where the crosshair lines are half transparent and
    // not clear.
    for (QPoint inside : {QPoint(20, 20), QPoint(100, 70), QPoint(30, 60), QPoint(90, 15)})
        EXPECT_EQ(qAlpha(glass.pixel(inside)), 0) << "view at " << inside.x() << "," << inside.y();
}

} // namespace
