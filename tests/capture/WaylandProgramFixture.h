#pragma once
// The program as its user meets it on a Wayland desktop: a headless sway with a desktop
// picture of known pixels, the pointer of an input device, keys typed by wtype, the screen
// read back by grim and the clipboard by wl-paste once the program has ended. One sway
// serves a whole test suite.

#include "tests/capture/KnownDesktop.h"
#include "tests/capture/WantedFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SwayServer.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"
#include "tests/support/VirtualPointer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class WaylandProgramFixture : public testing::Test {
protected:
    static constexpr int SW = 800;
    static constexpr int SH = 600;
    // Bounds for waits on things that happen within moments; only a fault exhausts them.
    static constexpr int ExitTimeoutMs = 20000;

    static void StartSway() {
        sway = std::make_unique<SwayServer>(SW, SH);
        pointer = std::make_unique<VirtualPointer>(sway->WaylandDisplay(), SW, SH);
    }
    static void StopSway() {
        pointer.reset();
        sway.reset();
    }

    void SetUp() override { Reset(); }

    // HEADLESS-1 at scale 2 until the returned guard goes, the known desktop on it, and the
    // pointer resting in its bottom-right corner: headless sway draws the pointer into the
    // frozen picture, and there it stays out of every region.
    [[nodiscard]] auto AtScale2() {
        struct ScaleBack {
            ~ScaleBack() { sway->Command("output HEADLESS-1 scale 1"); }
        };
        EXPECT_TRUE(sway->Command("output HEADLESS-1 scale 2"));
        Reset();
        MoveTo({780, 580});
        return ScaleBack{};
    }

    // The known desktop on the screen, the clipboard empty, the pointer away from where
    // the cases press.
    void Reset() {
        desktop = KnownDesktop(SW, SH);
        ASSERT_TRUE(sway->ShowPicture(desktop)) << sway->Log();
        // Nobody holds the clipboard when a case starts.
        CommandOutput("wl-copy --clear");
        ASSERT_FALSE(ClipboardHeld());
        MoveTo({700, 500});
    }

    // What the program is told of its session besides the compositor: a runtime folder of
    // its own, as a login gives it, and no X display to fall back on.
    QStringList Environment(QStringList more = {}) const {
        more << "XDG_RUNTIME_DIR=" + runtime.path() << "DISPLAY";
        return more;
    }

    // Starts the program and waits for its first frame: the veiled desktop.
    void Start(const QStringList& more = {}) {
        program = std::make_unique<ChildProcess>(BinDir() + "/TolvaScreenShot", Environment(more));
        WaitForVeil();
    }
    void WaitForVeil() {
        ASSERT_TRUE(WaitFor([&] { return At(SW - 10, 10) == Veiled(desktop.pixel(SW - 10, 10)); }))
            << (program ? program->ErrorOutput() : std::string());
    }

    // The screen read anew, and one pixel of it.
    QRgb At(int x, int y) {
        screen = sway->Screen();
        return screen.isNull() ? 0 : Shown(x, y);
    }
    // A pixel of the screen as last read.
    QRgb Shown(int x, int y) const { return screen.pixel(x, y) | 0xFF000000u; }
    QRgb Desk(int x, int y) const { return desktop.pixel(x, y) | 0xFF000000u; }
    // Waits until the screen shows the colour somewhere in the rectangle.
    bool ShowsColour(int left, int top, int right, int bottom, QRgb colour);

    void MoveTo(Point p) {
        pointer->MoveTo(p.X, p.Y);
        at = p;
    }
    void Drag(Point from, Point to) {
        MoveTo(from);
        pointer->Press();
        MoveTo({(from.X + to.X) / 2, (from.Y + to.Y) / 2});
        MoveTo(to);
        pointer->Release();
    }
    void ClickAt(Point p, int clicks = 1) {
        MoveTo(p);
        for (int click = 0; click < clicks; ++click) {
            pointer->Press();
            pointer->Release();
        }
    }
    void DoubleClickAt(Point p) { ClickAt(p, 2); }
    void RightClickAt(Point p) {
        MoveTo(p);
        pointer->Press(3);
        pointer->Release(3);
    }
    // wtype's arguments: text to type, or -k with a key name, -M/-m with a modifier.
    static void Keys(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"wtype"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RunProgram(command), 0);
    }

    // Waits until the region shows: undimmed inside, its frame on both corners.
    void WaitForRegion(Point topLeft, Point bottomRight) {
        const int mx = (topLeft.X + bottomRight.X) / 2 + 3,
                  my = (topLeft.Y + bottomRight.Y) / 2 + 3;
        ASSERT_TRUE(WaitFor([&] {
            return At(mx, my) == Desk(mx, my) && Shown(topLeft.X, topLeft.Y) == Highlight &&
                   Shown(bottomRight.X - 1, bottomRight.Y - 1) == Highlight;
        })) << program->ErrorOutput();
    }

    static bool ClipboardHeld() {
        return !CommandOutput("wl-paste --list-types 2>/dev/null").isEmpty();
    }
    static QImage Pasted(const char* type = "image/png") {
        return QImage::fromData(CommandOutput(std::string("wl-paste --no-newline --type ") + type +
                                              " 2>/dev/null"))
            .convertToFormat(QImage::Format_RGB32);
    }

    inline static std::unique_ptr<SwayServer> sway;
    inline static std::unique_ptr<VirtualPointer> pointer;
    QTemporaryDir runtime;
    QImage desktop;
    QImage screen;
    Point at{0, 0};
    std::unique_ptr<ChildProcess> program;
};

inline bool WaylandProgramFixture::ShowsColour(int left, int top, int right, int bottom,
                                               QRgb colour) {
    return WaitFor([&] {
        screen = sway->Screen();
        return !screen.isNull() && AnyPixelIs(screen, left, top, right, bottom, colour);
    });
}
