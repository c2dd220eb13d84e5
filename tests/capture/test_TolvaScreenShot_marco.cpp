// The program under marco, MATE's window manager, with its compositor on. Its frames
// reach past what the user sees, by borders to resize by that nobody sees (10 pixels on
// each side), a GTK 3 window draws its own header bar and shadow, and the pointer may rest
// over a window when the overlay appears. One desktop of known pixels serves every case,
// the screen and the clipboard read back by other clients.

#include "tests/capture/KnownDesktop.h"
#include "tests/capture/WantedFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestWindows.h"

#include <QPoint>
#include <QSize>
#include <algorithm>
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
// left a neighbour that its invisible left border reaches over; on the right a GTK 3 window
// with a header bar, which marco leaves unframed.
struct Scene {
    explicit Scene(ProgramDesktop& desk) : Desk(desk) {
        Desk.ShowPicture(KnownDesktop(SW, SH));
        // Connected before marco starts, so no window of ours reuses the ids of the probe
        // window that shows marco frames windows.
        Windows = std::make_unique<TestWindows>();
        Desk.StartMarco();
        Neighbour = Open(WindowAt("TolvaNeighbour", 60, 150, 230, 300, 0xC83C3C));
        Framed = Open(WindowAt("TolvaFramed", 300, 160, 400, 260, 0x3C5AC8));
        TestWindowLayout text = WindowAt("TolvaText", 20, 40, 200, 150, 0x3CC8C8);
        text.Parent = Framed;
        Text = Windows->Open(text);
        OpenHeaderBarWindow();
    }
    ~Scene() {
        HeaderBarProcess.reset();
        Windows.reset();
        Desk.StopWindowManager();
        Desk.ShowPicture({});
    }

    void OpenHeaderBarWindow() {
        const QRgb colour = qRgb(0x3C, 0x8C, 0x5A);
        HeaderBarProcess =
            Desk.StartHeaderBarWindow("TolvaHeaderBar", QPoint(760, 100), QSize(220, 180), colour);
        std::optional<DesktopWindow> window;
        ASSERT_TRUE(WaitFor([&] {
            return (window = Desk.FindWindow("TolvaHeaderBar")).has_value() &&
                   Desk.ShownFrame(window->Id).has_value();
        })) << HeaderBarProcess->ErrorOutput();
        HeaderBar = xcb_window_t(window->Id);
        const TRect shown = Visible(HeaderBar);
        Spots.push_back({{(shown.Left + shown.Right) / 2, shown.Bottom - 10}, colour & 0xFFFFFFu});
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
        const QImage screen = Desk.Screenshot();
        return std::all_of(Spots.begin(), Spots.end(), [&](const auto& spot) {
            return (screen.pixel(spot.first.X, spot.first.Y) & 0xFFFFFFu) == spot.second;
        });
    }

    // What the user sees of a window: the client with the decoration marco reports, without
    // the shadow a client draws itself.
    TRect Visible(xcb_window_t client) {
        const DesktopWindow w = Desk.ShownFrame(client).value_or(DesktopWindow{});
        return {w.X, w.Y, w.X + w.Width, w.Y + w.Height};
    }
    TRect FrameWindow(xcb_window_t client) {
        return Windows->RootRect(Windows->TopLevelOf(client));
    }
    TRect Client(xcb_window_t w) { return Windows->RootRect(w); }

    ProgramDesktop& Desk;
    // A pixel of each window's own background, away from its child windows.
    std::vector<std::pair<Point, QRgb>> Spots;
    std::unique_ptr<TestWindows> Windows;
    std::unique_ptr<ChildProcess> HeaderBarProcess;
    xcb_window_t Neighbour = 0, Framed = 0, Text = 0, HeaderBar = 0;
};

class MarcoTest : public testing::Test {
protected:
    // One server and one marco for every case.
    static void SetUpTestSuite() {
        desk = ProgramDesktop::Start({SW, SH});
        scene = std::make_unique<Scene>(*desk);
    }
    static void TearDownTestSuite() {
        scene.reset();
        desk.reset();
    }

    void SetUp() override {
        Scene& s = *scene;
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
        desk->MoveTo(p.X, p.Y);
        ASSERT_TRUE(WaitFor([&] { return scene->ShowsPlainDesktop(); }));
        snapshot = desk->Screenshot();
        ASSERT_TRUE(WaitFor([&] {
            QImage again = desk->Screenshot();
            const bool same = again == snapshot;
            snapshot = again;
            return same;
        }));
        program = desk->StartProgram();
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
            screen = desk->Screenshot();
            d = Compare(screen, wanted);
            return d.Count == 0;
        });
        EXPECT_TRUE(shown) << what << ": " << d << "\n" << program->ErrorOutput();
    }

    // From the bare desktop the pointer goes to the title bar, which shows the window undimmed
    // exactly as far as it shows; a click takes it and a double click in it finishes.
    void ExpectTakenByTitleBar(const TRect& window, Point titleBar) {
        ASSERT_NO_FATAL_FAILURE(StartWithPointerAt(Bare));
        ExpectScreen(Hovering(Bare, std::nullopt), "started");
        desk->MoveTo(titleBar.X, titleBar.Y);
        ExpectScreen(Hovering(titleBar, window), "hovering the title bar");
        desk->Click();
        // The region is the window: its frame line is drawn on the window's outer pixels.
        Wanted region(snapshot);
        region.Undimmed(window);
        region.Fill({window.Left, window.Top, window.Right, window.Top + 1}, Highlight);
        region.Fill({window.Left, window.Bottom - 1, window.Right, window.Bottom}, Highlight);
        region.Skip(
            {window.Left - 80, window.Top - 30, window.Right + 5, window.Top + 30}); // label
        region.Skip({0, window.Bottom - 5, SW, SH}); // handles and the toolbar below
        region.Skip({window.Left - 3, window.Top, window.Left + 3, window.Bottom});
        region.Skip({window.Right - 3, window.Top, window.Right + 3, window.Bottom});
        ExpectScreen(region, "the window taken");

        const Point centre = CentreOf(window);
        desk->MoveTo(centre.X, centre.Y);
        desk->Click(1, 2, 100);
        ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
        const QImage pasted = desk->PastedImage();
        const QImage expected =
            snapshot.copy(window.Left, window.Top, window.Width(), window.Height());
        ASSERT_EQ(pasted.size(), expected.size());
        EXPECT_EQ(DifferingPixels(pasted, expected), 0);
    }

    void PressEscapeAndExpectCleanExit() {
        desk->Keys("Escape");
        EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    }

    static std::unique_ptr<ProgramDesktop> desk;
    static std::unique_ptr<Scene> scene;
    QImage snapshot;
    QImage screen;
    std::unique_ptr<ChildProcess> program;
};
std::unique_ptr<ProgramDesktop> MarcoTest::desk;
std::unique_ptr<Scene> MarcoTest::scene;

// The pointer rests where the overlay appears and never moves: the first frame shows the
// window under it undimmed, exactly as far as it shows, and the magnifier beside it.
TEST_F(MarcoTest, PointerRestingAtStart_FirstFrameShowsTheVisibleWindowAndTheMagnifierThere) {
    Scene& s = *scene;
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

// A click on a title bar takes the window as it shows: marco's invisible borders and the
// shadow a GTK window draws around its header bar left out. Finishing puts exactly those
// pixels on the clipboard.
TEST_F(MarcoTest, ClickOnTheTitleBar_TakesExactlyTheVisibleFrame) {
    Scene& s = *scene;
    const TRect framed = s.Visible(s.Framed), headerBar = s.Visible(s.HeaderBar);
    const struct {
        const char* Name;
        TRect Window;
        Point TitleBar;
    } cases[] = {
        {"marco's frame", framed, {framed.Left + 80, (framed.Top + s.Client(s.Framed).Top) / 2}},
        {"a GTK header bar", headerBar, {headerBar.Left + 40, headerBar.Top + 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectTakenByTitleBar(c.Window, c.TitleBar);
    }
}

} // namespace
