#include "tests/packaging/InstalledProgram.h"

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <vector>
#include <xcb/xfixes.h>

CommandResult RunCommand(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForFinished(-1)) {
        result.Output = program + ": " + process.errorString();
        return result;
    }
    result.Output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        result.ExitCode = process.exitCode();
    return result;
}

std::string Lines(const QStringList& files) {
    return files.join('\n').toStdString();
}

QString ProgramLink() {
    return QStringLiteral(TOLVA_INSTALL_BINDIR "/TolvaScreenShot");
}

QString ProgramLinkTarget() {
    return QDir(QStringLiteral("/" TOLVA_INSTALL_BINDIR))
        .relativeFilePath(QStringLiteral("/" TOLVA_INSTALL_PROGRAM_DIR "/TolvaScreenShot"));
}

namespace {

// The files under a source folder, as they are installed under another.
QStringList FilesOf(const QString& sourceFolder, const QString& installedFolder) {
    const QDir source(QString::fromStdString(SourceDir()) + "/" + sourceFolder);
    QStringList files;
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << installedFolder + "/" + source.relativeFilePath(it.next());
    return files;
}

} // namespace

QStringList ExpectedProgramFiles() {
    const QString program = QStringLiteral(TOLVA_INSTALL_PROGRAM_DIR);
    const QString data = QStringLiteral(TOLVA_INSTALL_DATADIR);
    QStringList files{ProgramLink(), program + "/TolvaScreenShot",
                      program + "/TolvaClipboardKeeper",
                      data + "/applications/tolvascreenshot.desktop"};
    files << FilesOf("images", program + "/images")
          << FilesOf("launcher/icons", data + "/icons/hicolor");
    files.sort();
    return files;
}

namespace {

constexpr int SW = 1024;
constexpr int SH = 768;

// The magnifier picture's frame and the mark round the pointer's block, as drawn over the
// box from its corner (1, 1) on.
constexpr QRgb GlassFrame = 0xff808080;
constexpr QRgb GlassMark = 0xff3399ff;

struct CursorImage {
    int Width = 0, Height = 0, HotX = 0, HotY = 0;
    std::vector<std::uint32_t> Pixels;
};

// The pointer's cursor as the server shows it now.
std::optional<CursorImage> PointerCursor() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::optional<CursorImage> cursor;
    if (!xcb_connection_has_error(c)) {
        // The extension answers only a client that has told it its version.
        std::free(xcb_xfixes_query_version_reply(
            c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        xcb_xfixes_get_cursor_image_reply_t* reply =
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
        if (reply) {
            const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply);
            cursor = CursorImage{
                reply->width,
                reply->height,
                reply->xhot,
                reply->yhot,
                {pixels, pixels + xcb_xfixes_get_cursor_image_cursor_image_length(reply)}};
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return cursor;
}

// The crosshair of the cursor file: 32 pixels square, its hot spot where the arms cross.
bool IsCrosshair(const std::optional<CursorImage>& cursor) {
    return cursor && cursor->Width == 32 && cursor->Height == 32 && cursor->HotX == 15 &&
           cursor->HotY == 15;
}

QRgb ShownAt(QImage& screen, int x, int y) {
    screen = GrabScreen();
    return screen.pixel(x, y) | 0xFF000000u;
}

void WaitForVeil(const QImage& desktop, ChildProcess& program) {
    QImage screen;
    ASSERT_TRUE(WaitFor([&] {
        return ShownAt(screen, SW - 10, 10) == Veiled(desktop.pixel(SW - 10, 10));
    })) << "no veil: "
        << program.ErrorOutput();
}

// The data files were found: the veil comes up with the cursor file's crosshair and the
// magnifier picture over the box. Esc then ends the capture with exit code 0.
void ExpectVeilCursorAndMagnifierPicture(const QString& path, const QImage& desktop) {
    ChildProcess program(path.toStdString());
    WaitForVeil(desktop, program);
    if (testing::Test::HasFatalFailure())
        return;

    // The pointer at (300, 200) puts the magnifier box at (310, 210).
    Xdo("mousemove 300 200");
    QImage screen;
    const auto shown = [&](int x, int y) { return screen.pixel(x, y) | 0xFF000000u; };
    EXPECT_TRUE(WaitFor([&] {
        return ShownAt(screen, 310, 210) == Black && shown(311, 211) == GlassFrame &&
               shown(430, 300) == GlassFrame && shown(370, 255) == GlassMark;
    })) << "no magnifier picture";

    // The cursor file's crosshair, stepping through its frames.
    std::optional<CursorImage> first;
    EXPECT_TRUE(WaitFor([&] { return IsCrosshair(first = PointerCursor()); }))
        << "not the cursor file's crosshair";
    if (IsCrosshair(first)) {
        EXPECT_TRUE(WaitFor([&] {
            const std::optional<CursorImage> now = PointerCursor();
            return IsCrosshair(now) && now->Pixels != first->Pixels;
        })) << "the cursor does not move through its frames";
    }

    Xdo("key Escape");
    EXPECT_EQ(program.WaitExit(10000), 0) << program.ErrorOutput();
}

// A double click on a finished region ends the capture; the keeper serves the region after.
void ExpectRegionServedAfterExit(const QString& path, const QImage& desktop) {
    Xdo("mousemove 700 500");
    ChildProcess program(path.toStdString());
    WaitForVeil(desktop, program);
    if (testing::Test::HasFatalFailure())
        return;

    // Away from where the pointer rests, so that the press is found and stands alone.
    Xdo("mousemove 120 80 mousedown 1 mousemove 420 280 mouseup 1");
    QImage screen;
    const auto shown = [&](int x, int y) { return screen.pixel(x, y) | 0xFF000000u; };
    // Undimmed inside, framed, and the magnifier gone from (430, 290) beside the pointer:
    // the release has been handled.
    ASSERT_TRUE(WaitFor([&] {
        return ShownAt(screen, 273, 183) == (desktop.pixel(273, 183) | 0xFF000000u) &&
               shown(120, 80) == Highlight && shown(419, 279) == Highlight &&
               shown(430, 290) == Veiled(desktop.pixel(430, 290));
    })) << "no region";
    Xdo("mousemove 200 200 click --repeat 2 --delay 50 1");
    EXPECT_EQ(program.WaitExit(10000), 0) << program.ErrorOutput();

    EXPECT_NE(ClipboardOwner(), 0u) << "nobody holds the clipboard";
    const QImage pasted =
        QImage::fromData(CommandOutput("xclip -selection clipboard -t image/png -o 2>/dev/null"));
    EXPECT_TRUE(pasted.convertToFormat(QImage::Format_RGB32) == desktop.copy(120, 80, 300, 200))
        << "pasted " << pasted.width() << " x " << pasted.height() << ", not the region";
    // Let the keeper go, so that no helper outlives the test.
    TakeClipboard();
}

} // namespace

void ExpectProgramWorks(const QString& path) {
    const QImage desktop = KnownDesktop(SW, SH);
    const DesktopPicture picture(desktop);
    Xdo("mousemove 700 500");
    ExpectVeilCursorAndMagnifierPicture(path, desktop);
    ExpectRegionServedAfterExit(path, desktop);
}
