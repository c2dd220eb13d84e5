// The program under what the desktop around it sets: a Wayland session, Qt's own
// command-line options, and Qt's scaling settings. None of them changes what the overlay
// shows: one snapshot pixel is one screen pixel.

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestWindows.h"

#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int SW = 800;
constexpr int SH = 600;
// Where the pointer goes once the overlay shows; its magnifier box starts 10 pixels on.
constexpr Point Pointer = {200, 150};

// Settings of the session that must not leak into the program from the test's own.
const QStringList CleanSession = {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_SCALE_FACTOR",
                                  "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"};

int Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += ((a.pixel(x, y) ^ b.pixel(x, y)) & 0xFFFFFFu) != 0;
    return count;
}

class Environment : public testing::Test {
protected:
    static void SetUpTestSuite() {
        desk = ProgramDesktop::Start({SW, SH});
        desktop = new QImage(KnownDesktop(SW, SH));
        desk->ShowPicture(*desktop);
    }
    static void TearDownTestSuite() {
        delete desktop;
        desk.reset();
    }

    void SetUp() override { desk->MoveTo(700, 500); }

    // Starts the program and waits for its first frame: the veiled desktop.
    void Start(const QStringList& environment, const QStringList& arguments = {}) {
        program = desk->StartProgram(CleanSession + environment, arguments);
        ASSERT_TRUE(WaitFor([&] {
            return (desk->Screenshot().pixel(SW - 10, 10) | 0xFF000000u) ==
                   Veiled(desktop->pixel(SW - 10, 10));
        })) << program->ErrorOutput();
    }

    // Moves the pointer and waits for the frame that shows the magnifier beside it, the
    // same in two reads of the screen.
    QImage FrameAtPointer() {
        desk->MoveTo(Pointer.X, Pointer.Y);
        QImage frame;
        EXPECT_TRUE(WaitFor([&] {
            const QImage again = desk->Screenshot();
            const bool settled = again == frame;
            frame = again;
            return settled && (frame.pixel(Pointer.X + 10, Pointer.Y + 10) | 0xFF000000u) == Black;
        }));
        return frame;
    }

    void PressEscapeAndExpectCleanExit() {
        desk->Keys("Escape");
        EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    }

    static std::unique_ptr<ProgramDesktop> desk;
    static QImage* desktop;
    std::unique_ptr<ChildProcess> program;
};

std::unique_ptr<ProgramDesktop> Environment::desk;
QImage* Environment::desktop = nullptr;

TEST_F(Environment, WaylandSession_OneLineOnStandardErrorExitCode1NothingShown) {
    const QStringList sessions[] = {{"WAYLAND_DISPLAY=wayland-0"},
                                    {"XDG_SESSION_TYPE=wayland"},
                                    {"WAYLAND_DISPLAY=wayland-1", "XDG_SESSION_TYPE=wayland"}};
    for (const QStringList& session : sessions) {
        SCOPED_TRACE(session.join(' ').toStdString());
        const std::unique_ptr<ChildProcess> run = desk->StartProgram(CleanSession + session);
        ASSERT_EQ(run->WaitExit(10000), 1);
        const std::string error = run->ErrorOutput();
        EXPECT_NE(error.find("Wayland"), std::string::npos) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_EQ(error.back(), '\n');
        EXPECT_EQ(Differing(desk->Screenshot(), *desktop), 0);
    }
}

// Qt's options would put the overlay on another platform or display; the program takes no
// arguments, so it shows on $DISPLAY all the same and Esc ends it.
TEST_F(Environment, QtCommandLineOptions_AreNotHonoured) {
    const QStringList arguments[] = {{"-platform", "offscreen"},
                                     {"-display", ":4711"},
                                     {"-reverse", "-qwindowgeometry", "10x10+5+5"}};
    for (const QStringList& given : arguments) {
        SCOPED_TRACE(given.join(' ').toStdString());
        Start({}, given);
        // The whole screen is the overlay: the last pixel is veiled too.
        EXPECT_EQ(desk->Screenshot().pixel(SW - 1, SH - 1) | 0xFF000000u,
                  Veiled(desktop->pixel(SW - 1, SH - 1)));
        PressEscapeAndExpectCleanExit();
    }
}

struct Scaling {
    const char* Name;
    QStringList Environment;
    const char* Resources; // X resources merged into the display's; nullptr for none
};

// The frame beside the pointer, pixel for pixel the same as without any scaling setting.
TEST_F(Environment, ScalingSettings_OverlayPixelExact) {
    Start({});
    const QImage reference = FrameAtPointer();
    PressEscapeAndExpectCleanExit();
    // Away from the magnifier the whole screen is veiled, screen pixel for pixel.
    ASSERT_EQ(reference.pixel(600, 400) | 0xFF000000u, Veiled(desktop->pixel(600, 400)));
    ASSERT_EQ(reference.pixel(SW - 1, SH - 1) | 0xFF000000u,
              Veiled(desktop->pixel(SW - 1, SH - 1)));

    const Scaling cases[] = {
        {"QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR=2"}, nullptr},
        {"QT_SCREEN_SCALE_FACTORS=2", {"QT_SCREEN_SCALE_FACTORS=2"}, nullptr},
        {"Xft.dpi 192", {"QT_ENABLE_HIGHDPI_SCALING=1"}, "Xft.dpi: 192"},
    };
    for (const Scaling& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Resources)
            CommandOutput(std::string("echo '") + c.Resources + "' | xrdb -merge");
        Start(c.Environment);
        QImage frame;
        desk->MoveTo(Pointer.X, Pointer.Y);
        EXPECT_TRUE(WaitFor([&] {
            frame = desk->Screenshot();
            return Differing(frame, reference) == 0;
        })) << Differing(frame, reference)
            << " pixels differ";
        PressEscapeAndExpectCleanExit();
        if (c.Resources)
            CommandOutput("xrdb -remove");
    }
}

} // namespace
