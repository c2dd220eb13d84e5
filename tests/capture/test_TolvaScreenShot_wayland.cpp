// The program as its user meets it on a Wayland desktop: capture routes, the overlay at
// scale 1 and 2, the ways out, and the clipboard after exit.

#include "tests/capture/WaylandProgramFixture.h"
#include "tests/support/DesktopPortal.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A window of sway's tree: where sway draws its title bar, and whether it has the keyboard.
struct SwayWindow {
    QRect TitleBar;
    bool Focused = false;
};

std::optional<SwayWindow> FindSwayWindow(const QJsonObject& node, const QString& title) {
    if (node["name"].toString() == title) {
        const QJsonObject bar = node["deco_rect"].toObject();
        return SwayWindow{
            QRect(bar["x"].toInt(), bar["y"].toInt(), bar["width"].toInt(), bar["height"].toInt()),
            node["focused"].toBool()};
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node[children].toArray())
            if (auto found = FindSwayWindow(child.toObject(), title))
                return found;
    return std::nullopt;
}

std::optional<SwayWindow> FindSwayWindow(const QString& title) {
    return FindSwayWindow(QJsonDocument::fromJson(CommandOutput("swaymsg -t get_tree")).object(),
                          title);
}

// The program started as Node's execFile starts it: standard input, output and error on
// pipes that the caller reads to their end before it hears of the exit.
class PipedProgram {
public:
    explicit PipedProgram(const QStringList& environment) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipes");
        const std::string path = BinDir() + "/TolvaScreenShot";
        FPid = fork();
        if (FPid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (const QString& entry : environment) {
                const qsizetype eq = entry.indexOf('=');
                if (eq < 0)
                    unsetenv(entry.toLocal8Bit().constData());
                else
                    setenv(entry.left(eq).toLocal8Bit().constData(),
                           entry.mid(eq + 1).toLocal8Bit().constData(), 1);
            }
            execl(path.c_str(), path.c_str(), nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        FInput = in[1];
        FOutput = out[0];
        FError = err[0];
    }
    ~PipedProgram() {
        if (!FReaped) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        for (int fd : {FInput, FOutput, FError})
            if (fd >= 0)
                close(fd);
    }
    PipedProgram(const PipedProgram&) = delete;
    PipedProgram& operator=(const PipedProgram&) = delete;

    // Reads both pipes to their end, then waits for the exit, as execFile does before its
    // callback; the exit code, or nothing if the pipes stay open or the program runs on.
    std::optional<int> WaitForCallback(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (FOutput >= 0 || FError >= 0) {
            pollfd fds[2] = {{FOutput, POLLIN, 0}, {FError, POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(fds, 2, int(left.count())) <= 0)
                return std::nullopt;
            for (int i = 0; i < 2; ++i)
                if (fds[i].revents)
                    Drain(i == 0 ? FOutput : FError);
        }
        int status = 0;
        while (waitpid(FPid, &status, WNOHANG) == 0)
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
        FReaped = true;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }
    const std::string& ErrorOutput() const { return FErrorText; }

private:
    // Reads what is there; closes the pipe at its end.
    void Drain(int& fd) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            if (fd == FError)
                FErrorText.append(buffer, std::size_t(n));
            return;
        }
        close(fd);
        fd = -1;
    }

    pid_t FPid = -1;
    bool FReaped = false;
    int FInput = -1, FOutput = -1, FError = -1;
    std::string FErrorText;
};

} // namespace

class WaylandProgramTest : public WaylandProgramFixture {
protected:
    static void SetUpTestSuite() {
        StartSway();
        portal = std::make_unique<DesktopPortal>(*sway);
    }
    static void TearDownTestSuite() {
        portal.reset();
        StopSway();
    }

    static std::unique_ptr<DesktopPortal> portal;
};

std::unique_ptr<DesktopPortal> WaylandProgramTest::portal;

TEST_F(WaylandProgramTest, EachRoute_VeiledFrame_RegionByDoubleClick_PastesExactlyAfterExit) {
    const struct {
        const char* Name;
        QStringList Environment;
    } routes[] = {
        {"the first route that answers", {}},
        {"the portal alone", {"TOLVA_WAYLAND_CAPTURE=portal"}},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.Name);
        Reset();
        Start(route.Environment);
        // Veiled everywhere but where the magnifier may stand: beside the pointer, or in
        // the top-left corner before the pointer has entered the overlay.
        int differing = 0;
        EXPECT_TRUE(WaitFor([&] {
            screen = sway->Screen();
            differing = 0;
            for (int y = 0; y < SH; ++y)
                for (int x = 0; x < SW; ++x) {
                    const bool corner = x < 300 && y < 300;
                    const bool besidePointer = x >= at.X - 300 && y >= at.Y - 300;
                    if (!corner && !besidePointer)
                        differing += Shown(x, y) != Veiled(desktop.pixel(x, y));
                }
            return differing == 0;
        })) << differing
            << " pixels differ";

        Drag({120, 80}, {420, 280});
        WaitForRegion({120, 80}, {420, 280});
        DoubleClickAt({200, 200});
        EXPECT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();
        // The program is gone; another client still gets exactly the region's pixels.
        const QImage expected = desktop.copy(120, 80, 300, 200);
        for (const char* type : {"image/png", "image/bmp"})
            EXPECT_TRUE(Pasted(type) == expected) << type;
    }
}

// A tool form of its own window would stand where sway puts it, in the middle of the output,
// and take the double click meant for a region there: the overlay draws them itself.
TEST_F(WaylandProgramTest, DoubleClickInTheMiddleOfTheScreen_FinishesTheCapture) {
    Start();
    Drag({250, 200}, {550, 400});
    WaitForRegion({250, 200}, {550, 400});
    // The toolbar that comes with the region is no window of its own.
    EXPECT_FALSE(FindSwayWindow(QStringLiteral("frmscreentoolbar")).has_value());
    DoubleClickAt({SW / 2, SH / 2});
    EXPECT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();
    EXPECT_TRUE(Pasted("image/png") == desktop.copy(250, 200, 300, 200));
}

// On an output with scale 2 the overlay shows the frozen picture pixel for pixel, and the
// region holds physical pixels: 300 x 200 of the pointer's coordinates give 600 x 400.
TEST_F(WaylandProgramTest, OutputScale2_SharpFrame_RegionHoldsPhysicalPixels) {
    const auto scaleBack = AtScale2();
    Start();
    // The pointer's device counts in physical pixels of this output: (100, 100) to
    // (700, 500) is 300 x 200 in the pointer's coordinates.
    Drag({100, 100}, {700, 500});
    WaitForRegion({100, 100}, {700, 500});
    // Sharp: each pixel of the picture inside the region, not a blur of doubled pixels;
    // away from the magnifier, which stands beside the pointer at the region's corner.
    int differing = 0;
    for (int y = 150; y < 350; ++y)
        for (int x = 110; x < 500; ++x)
            differing += Shown(x, y) != Desk(x, y);
    EXPECT_EQ(differing, 0);
    DoubleClickAt({400, 300});
    EXPECT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();
    for (const char* type : {"image/png", "image/bmp"}) {
        const QImage pasted = Pasted(type);
        EXPECT_EQ(pasted.size(), QSize(600, 400)) << type;
        EXPECT_TRUE(pasted == desktop.copy(100, 100, 600, 400)) << type;
    }
}

TEST_F(WaylandProgramTest, NoRoute_ExitsWithOneLineThatSaysWhatWasMissing) {
    const std::string absent = sway->Folder() + "-absent/wayland-9";
    const struct {
        const char* Name;
        QStringList Environment;
        std::string Line;
    } cases[] = {
        {"no compositor behind WAYLAND_DISPLAY",
         {QString::fromStdString("WAYLAND_DISPLAY=" + absent)},
         "cannot reach the Wayland compositor: no Wayland compositor answers at "
         "WAYLAND_DISPLAY=" +
             absent + "."},
        {"the portal alone, and no portal",
         {"TOLVA_WAYLAND_CAPTURE=portal",
          QString::fromStdString("DBUS_SESSION_BUS_ADDRESS=unix:path=" + absent + "-bus")},
         "cannot capture the screen: wlr-screencopy is switched off; no session bus for the "
         "desktop portal."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ChildProcess refused(BinDir() + "/TolvaScreenShot", Environment(c.Environment));
        EXPECT_EQ(refused.WaitExit(ExitTimeoutMs), 1);
        EXPECT_EQ(refused.ErrorOutput(), "TolvaScreenShot: " + c.Line + "\n");
    }
}

TEST_F(WaylandProgramTest, ExecFileCaller_HearsOfTheExitWhileTheImageStaysPastable) {
    PipedProgram caller(Environment());
    WaitForVeil();
    Drag({300, 200}, {500, 350});
    WaitForRegion({300, 200}, {500, 350});
    DoubleClickAt({400, 300});
    const auto clicked = std::chrono::steady_clock::now();
    // The keeper that serves the image holds none of the caller's pipes: they end with the
    // program, and the image is still there to paste.
    EXPECT_EQ(caller.WaitForCallback(ExitTimeoutMs), 0) << caller.ErrorOutput();
    const auto called = std::chrono::steady_clock::now();
    RecordProperty(
        "callback_after_double_click_ms",
        int(std::chrono::duration_cast<std::chrono::milliseconds>(called - clicked).count()));
    EXPECT_TRUE(Pasted("image/png") == desktop.copy(300, 200, 200, 150));
}

TEST_F(WaylandProgramTest, EscOrRightButton_ExitWithNothingOnTheClipboard) {
    enum class Ending { Esc, RightButton, EscWithRegion };
    const struct {
        const char* Name;
        Ending How;
    } cases[] = {
        {"Esc", Ending::Esc},
        {"the right button before any region", Ending::RightButton},
        {"Esc with a region", Ending::EscWithRegion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        Start();
        if (c.How == Ending::EscWithRegion) {
            Drag({100, 100}, {300, 250});
            WaitForRegion({100, 100}, {300, 250});
        }
        if (c.How == Ending::RightButton)
            RightClickAt({300, 300});
        else
            Keys({"-k", "Escape"});
        EXPECT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();
        EXPECT_FALSE(ClipboardHeld());
    }
}

TEST_F(WaylandProgramTest, SaveFromThePopupMenu_FileWritten) {
    // The dialog opens in the program's working folder: an empty one, so that the name typed
    // matches nothing there and no completion list takes the Return key.
    const QTemporaryDir folder;
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    Start();
    ASSERT_TRUE(QDir::setCurrent(previousFolder));
    Drag({100, 100}, {300, 250});
    WaitForRegion({100, 100}, {300, 250});
    RightClickAt({150, 150});
    // The menu shows its one entry at the pointer, over the region's undimmed pixels; it
    // holds the keyboard: choose the entry by its accelerator.
    ASSERT_TRUE(WaitFor([&] { return At(170, 160) != Desk(170, 160); })) << program->ErrorOutput();
    Keys({"s"});
    // Sway gives no window the focus that opens over a full-screen one: the user clicks the
    // dialog first, here on the title bar that sway draws for it once it has placed it.
    std::optional<SwayWindow> dialog;
    ASSERT_TRUE(WaitFor([&] {
        dialog = FindSwayWindow(QStringLiteral("保存为"));
        return dialog && !dialog->TitleBar.isEmpty();
    })) << program->ErrorOutput();
    const QPoint title = dialog->TitleBar.center();
    MoveTo({title.x(), title.y()});
    pointer->Press();
    pointer->Release();
    ASSERT_TRUE(WaitFor([&] {
        dialog = FindSwayWindow(QStringLiteral("保存为"));
        return dialog && dialog->Focused;
    }));
    // Its name field has the focus within it.
    Keys({"-M", "ctrl", "a", "-m", "ctrl"});
    Keys({"shot.png"});
    Keys({"-k", "Return"});
    EXPECT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();
    EXPECT_TRUE(QImage(folder.filePath("shot.png")).convertToFormat(QImage::Format_RGB32) ==
                desktop.copy(100, 100, 200, 150));
}
