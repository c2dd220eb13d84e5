// The program under marco, MATE's window manager, with its compositor on. Its frames
// reach past what the user sees, by borders to resize by that nobody sees (10 pixels on
// each side), and the pointer may rest over a window when the overlay appears. Started on
// a virtual X display over a desktop of known pixels, the screen and the clipboard read
// back by other clients.

#include "tests/capture/KnownDesktop.h"
#include "tests/capture/WantedFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int SW = 1024;
constexpr int SH = 768;

// Bare desktop, away from every window.
constexpr Point Bare = {1000, 740};

bool Contains(const TRect& r, Point p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

Point CentreOf(const TRect& r) {
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// The magnifier box beside the pointer.
TRect MagnifierBox(Point p) {
    const int left = p.X > SW - 132 ? p.X - 132 : p.X + 10;
    const int top = p.Y > SH - 137 ? p.Y - 137 : p.Y + 10;
    return {left, top, left + 122, top + 127};
}

// The desktop under marco: a window with a text area of its own, as xterm has, and to its
// left a neighbour that its invisible left border reaches over.
struct Scene {
    Scene() {
        Picture = std::make_unique<DesktopPicture>(KnownDesktop(SW, SH));
        // Connected before marco starts, so no window of ours reuses the ids of the probe
        // window that shows marco frames windows.
        Windows = std::make_unique<TestWindows>();
        Marco = std::make_unique<WindowManager>(
            std::vector<std::string>{"marco", "--sm-disable", "--composite"});
        Neighbour = Open(WindowAt("TolvaNeighbour", 60, 150, 230, 300, 0xC83C3C));
        Framed = Open(WindowAt("TolvaFramed", 300, 160, 400, 260, 0x3C5AC8));
        TestWindowLayout text = WindowAt("TolvaText", 20, 40, 200, 150, 0x3CC8C8);
        text.Parent = Framed;
        Text = Windows->Open(text);
    }

    // Opens a top-level window and waits until marco has framed and shown it where it was
    // asked for.
    xcb_window_t Open(const TestWindowLayout& layout) {
        const xcb_window_t w = Windows->Open(layout);
        EXPECT_TRUE(WaitFor([&] {
            return Windows->TopLevelOf(w) != w && Windows->Viewable(w) &&
                   Windows->FrameExtents(w).has_value();
        })) << *layout.Class;
        const TRect shown = Visible(w);
        EXPECT_EQ(shown.Left, layout.X) << *layout.Class;
        EXPECT_EQ(shown.Top, layout.Y) << *layout.Class;
        const TRect client = Client(w);
        Spots.push_back({{client.Right - 10, client.Bottom - 10}, layout.Color});
        return w;
    }

    // The compositor fades windows in and out: the desktop is plain once each window shows
    // its own colour unmixed.
    bool ShowsPlainDesktop() {
        const QImage screen = GrabScreen();
        return std::all_of(Spots.begin(), Spots.end(), [&](const auto& spot) {
            return (screen.pixel(spot.first.X, spot.first.Y) & 0xFFFFFFu) == spot.second;
        });
    }

    // What the user sees of a window: the client with the decoration marco reports.
    TRect Visible(xcb_window_t client) {
        const TRect c = Windows->RootRect(client);
        const auto e = Windows->FrameExtents(client).value_or(std::array<std::uint32_t, 4>{});
        return {c.Left - static_cast<int>(e[0]), c.Top - static_cast<int>(e[2]),
                c.Right + static_cast<int>(e[1]), c.Bottom + static_cast<int>(e[3])};
    }
    TRect FrameWindow(xcb_window_t client) {
        return Windows->RootRect(Windows->TopLevelOf(client));
    }
    TRect Client(xcb_window_t w) { return Windows->RootRect(w); }

    std::unique_ptr<DesktopPicture> Picture;
    // A pixel of each window's own background, away from its child windows.
    std::vector<std::pair<Point, QRgb>> Spots;
    std::unique_ptr<TestWindows> Windows;
    std::unique_ptr<WindowManager> Marco;
    xcb_window_t Neighbour = 0, Framed = 0, Text = 0;
};

class Display : public testing::Environment {
public:
    void SetUp() override { FServer = std::make_unique<XvfbServer>(SW, SH); }
    void TearDown() override { FServer.reset(); }

private:
    std::unique_ptr<XvfbServer> FServer;
};
testing::Environment* const TheDisplay = testing::AddGlobalTestEnvironment(new Display);

class MarcoTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Desk = std::make_unique<Scene>(); }
    static void TearDownTestSuite() { Desk.reset(); }

    void SetUp() override {
        Scene& s = *Desk;
        const TRect shown = s.Visible(s.Framed), frame = s.FrameWindow(s.Framed);
        // Without borders beyond what shows there would be nothing to tell apart.
        ASSERT_TRUE(frame.Left < shown.Left && frame.Top < shown.Top && frame.Right > shown.Right &&
                    frame.Bottom > shown.Bottom)
            << "marco framed the window without invisible borders";
    }

    // Rests the pointer, takes the snapshot the program should see once the screen has
    // settled (no fading window, and marco done redrawing frames as the pointer and the
    // focus move), and starts the program.
    void StartWithPointerAt(Point p) {
        Xdo(QStringLiteral("mousemove %1 %2").arg(p.X).arg(p.Y));
        ASSERT_TRUE(WaitFor([&] { return Desk->ShowsPlainDesktop(); }));
        snapshot = GrabScreen();
        ASSERT_TRUE(WaitFor([&] {
            QImage again = GrabScreen();
            const bool same = again == snapshot;
            snapshot = again;
            return same;
        }));
        program = std::make_unique<ChildProcess>(BinDir() + "/TolvaScreenShot");
    }

    // While no region exists, with the pointer at p: the window found there undimmed and
    // the magnifier box beside the pointer, its outline black where no text or picture
    // reaches.
    Wanted Hovering(Point p, std::optional<TRect> window) {
        Wanted wanted(snapshot);
        if (window)
            wanted.Undimmed(*window);
        const TRect box = MagnifierBox(p);
        wanted.Skip({box.Left, box.Top, box.Right + 40, box.Bottom + 20}); // text may run past
        wanted.Fill({box.Left, box.Top, box.Right, box.Top + 1}, Black);
        wanted.Fill({box.Left, box.Top, box.Left + 1, box.Bottom}, Black);
        wanted.Skip({0, 0, 2, 2}); // the empty region's handle squares
        return wanted;
    }

    // Polls until the screen shows the frame; on failure says how it differs.
    void ExpectScreen(const Wanted& wanted, const std::string& what) {
        Differences d;
        const bool shown = WaitFor([&] {
            screen = GrabScreen();
            d = Compare(screen, wanted);
            return d.Count == 0;
        });
        EXPECT_TRUE(shown) << what << ": " << d << "\n" << program->ErrorOutput();
    }

    void PressEscapeAndExpectCleanExit() {
        Xdo("key Escape");
        EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    }

    static std::unique_ptr<Scene> Desk;
    QImage snapshot;
    QImage screen;
    std::unique_ptr<ChildProcess> program;
};
std::unique_ptr<Scene> MarcoTest::Desk;

// The pointer rests where the overlay appears and never moves: the first frame shows the
// window under it undimmed, exactly as far as it shows, and the magnifier beside it.
TEST_F(MarcoTest, PointerRestingAtStart_FirstFrameShowsTheVisibleWindowAndTheMagnifierThere) {
    Scene& s = *Desk;
    const TRect framed = s.Visible(s.Framed), neighbour = s.Visible(s.Neighbour);
    const TRect text = s.Client(s.Text), frame = s.FrameWindow(s.Framed);
    const struct {
        const char* Name;
        Point At;
        std::optional<TRect> Found;
    } cases[] = {
        {"title bar", {framed.Left + 80, (framed.Top + s.Client(s.Framed).Top) / 2}, framed},
        {"the window's own text area", CentreOf(text), text},
        {"invisible border over the neighbour",
         {neighbour.Right - 3, CentreOf(neighbour).Y},
         neighbour},
        {"invisible border over the desktop", {framed.Left - 2, framed.Bottom - 40}, std::nullopt},
        {"bare desktop", Bare, std::nullopt},
    };
    // The borders' cases lie inside the frame window and outside what shows of it.
    ASSERT_TRUE(Contains(frame, cases[2].At) && !Contains(framed, cases[2].At));
    ASSERT_TRUE(Contains(frame, cases[3].At) && !Contains(neighbour, cases[3].At));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(StartWithPointerAt(c.At));
        ExpectScreen(Hovering(c.At, c.Found), c.Name);
        PressEscapeAndExpectCleanExit();
    }
}

// A click on the title bar takes the window as it shows, its invisible borders left out;
// finishing puts exactly those pixels on the clipboard.
TEST_F(MarcoTest, ClickOnTheTitleBar_TakesExactlyTheVisibleFrame) {
    Scene& s = *Desk;
    const TRect framed = s.Visible(s.Framed);
    const Point titleBar{framed.Left + 80, (framed.Top + s.Client(s.Framed).Top) / 2};

    ASSERT_NO_FATAL_FAILURE(StartWithPointerAt(Bare));
    ExpectScreen(Hovering(Bare, std::nullopt), "started");
    Xdo(QStringLiteral("mousemove %1 %2").arg(titleBar.X).arg(titleBar.Y));
    ExpectScreen(Hovering(titleBar, framed), "hovering the title bar");
    Xdo("click 1");
    // The region is the window: its frame line is drawn on the window's outer pixels.
    Wanted region(snapshot);
    region.Undimmed(framed);
    region.Fill({framed.Left, framed.Top, framed.Right, framed.Top + 1}, Highlight);
    region.Fill({framed.Left, framed.Bottom - 1, framed.Right, framed.Bottom}, Highlight);
    region.Skip({framed.Left - 80, framed.Top - 30, framed.Right + 5, framed.Top + 30}); // label
    region.Skip({0, framed.Bottom - 5, SW, SH}); // handles and the toolbar below
    region.Skip({framed.Left - 3, framed.Top, framed.Left + 3, framed.Bottom});
    region.Skip({framed.Right - 3, framed.Top, framed.Right + 3, framed.Bottom});
    ExpectScreen(region, "the window taken");

    const Point centre = CentreOf(framed);
    Xdo(QStringLiteral("mousemove %1 %2 click --repeat 2 --delay 100 1")
            .arg(centre.X)
            .arg(centre.Y));
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();

    QImage pasted;
    pasted.loadFromData(CommandOutput("timeout 20 xclip -selection clipboard -t image/png -o"));
    pasted = pasted.convertToFormat(QImage::Format_RGB32);
    const QImage expected = snapshot.copy(framed.Left, framed.Top, framed.Width(), framed.Height());
    ASSERT_EQ(pasted.size(), expected.size());
    EXPECT_EQ(DifferingPixels(pasted, expected), 0);
}

} // namespace
