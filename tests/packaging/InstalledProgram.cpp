#include "tests/packaging/InstalledProgram.h"

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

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

// The crosshair of the cursor file: 32 pixels square, its hot spot where the arms cross.
bool IsCrosshair(const std::optional<DesktopCursor>& cursor) {
    return cursor && cursor->Width == 32 && cursor->Height == 32 && cursor->HotX == 15 &&
           cursor->HotY == 15;
}

QRgb ShownAt(ProgramDesktop& desk, QImage& screen, int x, int y) {
    screen = desk.Screenshot();
    return screen.pixel(x, y) | 0xFF000000u;
}

void WaitForVeil(ProgramDesktop& desk, const QImage& desktop, ChildProcess& program) {
    QImage screen;
    ASSERT_TRUE(WaitFor([&] {
        return ShownAt(desk, screen, SW - 10, 10) == Veiled(desktop.pixel(SW - 10, 10));
    })) << "no veil: "
        << program.ErrorOutput();
}

// The data files were found: the veil comes up with the cursor file's crosshair and the
// magnifier picture over the box. Esc then ends the capture with exit code 0.
void ExpectVeilCursorAndMagnifierPicture(ProgramDesktop& desk, const QString& path,
                                         const QImage& desktop) {
    const std::unique_ptr<ChildProcess> program = desk.StartProgram({}, {}, path.toStdString());
    WaitForVeil(desk, desktop, *program);
    if (testing::Test::HasFatalFailure())
        return;

    // The pointer at (300, 200) puts the magnifier box at (310, 210).
    desk.MoveTo(300, 200);
    QImage screen;
    const auto shown = [&](int x, int y) { return screen.pixel(x, y) | 0xFF000000u; };
    EXPECT_TRUE(WaitFor([&] {
        return ShownAt(desk, screen, 310, 210) == Black && shown(311, 211) == GlassFrame &&
               shown(430, 300) == GlassFrame && shown(370, 255) == GlassMark;
    })) << "no magnifier picture";

    // The cursor file's crosshair, stepping through its frames.
    std::optional<DesktopCursor> first;
    EXPECT_TRUE(WaitFor([&] { return IsCrosshair(first = desk.PointerCursor()); }))
        << "not the cursor file's crosshair";
    if (IsCrosshair(first)) {
        EXPECT_TRUE(WaitFor([&] {
            const std::optional<DesktopCursor> now = desk.PointerCursor();
            return IsCrosshair(now) && now->Pixels != first->Pixels;
        })) << "the cursor does not move through its frames";
    }

    desk.Keys("Escape");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
}

// A double click on a finished region ends the capture; the keeper serves the region after.
void ExpectRegionServedAfterExit(ProgramDesktop& desk, const QString& path, const QImage& desktop) {
    desk.MoveTo(700, 500);
    const std::unique_ptr<ChildProcess> program = desk.StartProgram({}, {}, path.toStdString());
    WaitForVeil(desk, desktop, *program);
    if (testing::Test::HasFatalFailure())
        return;

    // Away from where the pointer rests, so that the press is found and stands alone.
    desk.MoveTo(120, 80);
    desk.Press();
    desk.MoveTo(420, 280);
    desk.Release();
    QImage screen;
    const auto shown = [&](int x, int y) { return screen.pixel(x, y) | 0xFF000000u; };
    // Undimmed inside, framed, and the magnifier gone from (430, 290) beside the pointer:
    // the release has been handled.
    ASSERT_TRUE(WaitFor([&] {
        return ShownAt(desk, screen, 273, 183) == (desktop.pixel(273, 183) | 0xFF000000u) &&
               shown(120, 80) == Highlight && shown(419, 279) == Highlight &&
               shown(430, 290) == Veiled(desktop.pixel(430, 290));
    })) << "no region";
    desk.MoveTo(200, 200);
    desk.Click(1, 2);
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();

    EXPECT_TRUE(desk.ClipboardHeld()) << "nobody holds the clipboard";
    const QImage pasted = desk.PastedImage();
    EXPECT_TRUE(pasted == desktop.copy(120, 80, 300, 200))
        << "pasted " << pasted.width() << " x " << pasted.height() << ", not the region";
    // Let the keeper go, so that no helper outlives the test.
    desk.TakeClipboard();
}

} // namespace

void ExpectProgramWorks(const QString& path) {
    const std::unique_ptr<ProgramDesktop> desk = ProgramDesktop::Start({SW, SH});
    const QImage desktop = KnownDesktop(SW, SH);
    desk->ShowPicture(desktop);
    desk->MoveTo(700, 500);
    ExpectVeilCursorAndMagnifierPicture(*desk, path, desktop);
    ExpectRegionServedAfterExit(*desk, path, desktop);
}
