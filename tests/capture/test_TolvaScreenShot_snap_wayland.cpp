// Snapping to another program's window on a Wayland desktop, as the user meets it: a headless
// sway with a desktop picture of known pixels and a window of another program that shows a
// known picture, floating at a known place in a border that sway draws; the pointer of an
// input device, the screen read back by grim and the clipboard by wl-paste once the program
// has ended. At output scale 1 and 2.

#include "tests/capture/KnownDesktop.h"
#include "tests/capture/WantedFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SwayServer.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"
#include "tests/support/VirtualPointer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

constexpr int SW = 800;
constexpr int SH = 600;
constexpr int ExitTimeoutMs = 20000;
// Sway's border around the window, in layout units.
constexpr int Border = 3;
// Bare desktop, left of the window, with room for the magnifier below and to the right.
constexpr Point Bare = {100, 300};
// Where the pointer rests while the program starts: the overlay hears of the pointer only
// once it moves.
constexpr Point Rest = {60, 540};

// Every pixel differs from its neighbours and from the desktop's at the same place.
QImage WindowPicture() {
    QImage picture(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 5 + y * 3) & 0xFF, (x + y * 7 + 90) & 0xFF, 255 - y));
    return picture;
}

// Beside the pointer: its picture, which sway draws until it rests, and the magnifier.
TRect BesidePointer(Point p) {
    return {p.X - 2, p.Y - 2, p.X + 400, p.Y + 400};
}

struct ScaleCase {
    const char* Name;
    int Scale;
    Point Position; // where sway places the window's border, in layout units
};

std::ostream& operator<<(std::ostream& os, const ScaleCase& c) {
    return os << c.Name;
}

} // namespace

class WaylandSnapTest : public testing::TestWithParam<ScaleCase> {
protected:
    static void SetUpTestSuite() {
        sway = std::make_unique<SwayServer>(SW, SH);
        pointer = std::make_unique<VirtualPointer>(sway->WaylandDisplay(), SW, SH);
    }
    static void TearDownTestSuite() {
        pointer.reset();
        sway.reset();
    }

    // A window of another program, floating where the case places it; returns where its
    // picture shows, in physical pixels, once it shows there.
    TRect OpenWindow(const ScaleCase& c) {
        const std::string title = "tolva-snap-target-" + std::to_string(c.Scale);
        EXPECT_TRUE(sway->Command("for_window [title=\"^" + title +
                                  "$\"] \"floating enable, border pixel " + std::to_string(Border) +
                                  ", move position " + std::to_string(c.Position.X) + " " +
                                  std::to_string(c.Position.Y) + "\""));
        const QString file = runtime.filePath("window.png");
        EXPECT_TRUE(picture.save(file));
        other = std::make_unique<ChildProcess>(
            PICTURE_WINDOW,
            QStringList{"QT_QPA_PLATFORM=wayland", "QT_WAYLAND_DISABLE_WINDOWDECORATION=1",
                        "XDG_RUNTIME_DIR=" + runtime.path(), "DISPLAY"},
            QStringList{QString::fromStdString(title), file});
        const int left = (c.Position.X + Border) * c.Scale, top = (c.Position.Y + Border) * c.Scale;
        const TRect window{left, top, left + picture.width(), top + picture.height()};
        EXPECT_TRUE(WaitFor([&] {
            return sway->Screen().copy(window.Left, window.Top, window.Width(), window.Height()) ==
                   picture;
        })) << other->ErrorOutput();
        return window;
    }

    QRgb At(int x, int y) {
        screen = sway->Screen();
        return screen.isNull() ? 0 : Shown(x, y);
    }
    QRgb Shown(int x, int y) const { return screen.pixel(x, y) | 0xFF000000u; }
    QRgb Before(int x, int y) const { return snapshot.pixel(x, y) | 0xFF000000u; }

    void MoveTo(Point p) { pointer->MoveTo(p.X, p.Y); }
    void ClickAt(Point p, int clicks = 1) {
        MoveTo(p);
        for (int click = 0; click < clicks; ++click) {
            pointer->Press();
            pointer->Release();
        }
    }

    // While no region exists: the window found at the pointer undimmed, nothing else.
    void ExpectHovering(Point p, std::optional<TRect> window, const char* what) {
        Wanted wanted(snapshot);
        if (window)
            wanted.Undimmed(*window);
        wanted.Skip(BesidePointer(p));
        wanted.Skip({0, 0, 2, 2}); // the empty region's handle squares
        Differences d;
        EXPECT_TRUE(WaitFor([&] {
            screen = sway->Screen();
            return !screen.isNull() && (d = Compare(screen, wanted)).Count == 0;
        })) << what
            << ": " << d;
    }

    // The region's frame on each edge of r, the veil just outside, away from the handles.
    bool RegionShown(const TRect& r) {
        const int x = r.Left + r.Width() / 4, y = r.Top + r.Height() / 4;
        const struct {
            int X, Y;
            QRgb Colour;
        } edges[] = {
            {x, r.Top, Highlight},
            {x, r.Top - 1, Veiled(Before(x, r.Top - 1))},
            {x, r.Bottom - 1, Highlight},
            {x, r.Bottom, Veiled(Before(x, r.Bottom))},
            {r.Left, y, Highlight},
            {r.Left - 1, y, Veiled(Before(r.Left - 1, y))},
            {r.Right - 1, y, Highlight},
            {r.Right, y, Veiled(Before(r.Right, y))},
            {x + 10, y + 10, Before(x + 10, y + 10)},
        };
        screen = sway->Screen();
        if (screen.isNull())
            return false;
        for (const auto& e : edges)
            if (Shown(e.X, e.Y) != e.Colour)
                return false;
        return true;
    }

    static QImage Pasted(const char* type) {
        return QImage::fromData(CommandOutput(std::string("wl-paste --no-newline --type ") + type +
                                              " 2>/dev/null"))
            .convertToFormat(QImage::Format_RGB32);
    }

    static std::unique_ptr<SwayServer> sway;
    static std::unique_ptr<VirtualPointer> pointer;
    QTemporaryDir runtime;
    const QImage picture = WindowPicture();
    QImage snapshot; // the screen just before the program starts
    QImage screen;
    std::unique_ptr<ChildProcess> other;
    std::unique_ptr<ChildProcess> program;
};

std::unique_ptr<SwayServer> WaylandSnapTest::sway;
std::unique_ptr<VirtualPointer> WaylandSnapTest::pointer;

TEST_P(WaylandSnapTest, OtherProgramsWindow_HighlightedOnHover_TakenByAClick_PastedExactly) {
    const ScaleCase& c = GetParam();
    ASSERT_TRUE(sway->Command("output HEADLESS-1 scale " + std::to_string(c.Scale)));
    struct ScaleBack {
        ~ScaleBack() { sway->Command("output HEADLESS-1 scale 1"); }
    } scaleBack;
    ASSERT_TRUE(sway->ShowPicture(KnownDesktop(SW, SH))) << sway->Log();
    CommandOutput("wl-copy --clear");
    MoveTo(Rest);
    const TRect window = OpenWindow(c);
    snapshot = sway->Screen();
    program = std::make_unique<ChildProcess>(
        BinDir() + "/TolvaScreenShot", QStringList{"XDG_RUNTIME_DIR=" + runtime.path(), "DISPLAY"});
    ASSERT_TRUE(WaitFor([&] { return At(SW - 10, 10) == Veiled(Before(SW - 10, 10)); }))
        << program->ErrorOutput();

    // Over the bare desktop nothing is found, though the program's own overlay covers it.
    MoveTo(Bare);
    ExpectHovering(Bare, std::nullopt, "bare desktop");
    const Point over = {window.Right - 20, window.Bottom - 20};
    MoveTo(over);
    ExpectHovering(over, window, "the other program's window");

    ClickAt(over);
    EXPECT_TRUE(WaitFor([&] { return RegionShown(window); })) << program->ErrorOutput();

    ClickAt(over, 2);
    EXPECT_EQ(program->WaitExit(ExitTimeoutMs), 0) << program->ErrorOutput();
    EXPECT_TRUE(Pasted("image/png") == picture);
}

INSTANTIATE_TEST_SUITE_P(Scales, WaylandSnapTest,
                         testing::Values(ScaleCase{"scale 1", 1, {320, 200}},
                                         ScaleCase{"scale 2", 2, {160, 100}}));
