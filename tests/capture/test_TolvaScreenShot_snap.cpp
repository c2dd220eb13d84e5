// Snapping to windows as the user meets it: the program started on a virtual X display over
// a desktop of known pixels with windows at known places, driven by real pointer input,
// the screen and the clipboard read back by other clients. Once without a window manager,
// once under openbox, which puts each window in a frame with a title bar.

#include "tests/capture/KnownDesktop.h"
#include "tests/capture/WantedFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestWindows.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

constexpr int SW = 1024;
constexpr int SH = 768;

// A bare piece of desktop, away from every window and from the places the tests point at.
constexpr Point Bare = {1000, 740};
// Where reference regions are dragged out: bare desktop, with room below and to the right.
constexpr Point DragOrigin = {30, 500};

bool Contains(const TRect& r, Point p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

TRect Normalised(Point a, Point b) {
    return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// The magnifier box beside the pointer, with room for its two lines of text, which may run
// past the box.
TRect MagnifierArea(Point p) {
    const int left = p.X > SW - 132 ? p.X - 132 : p.X + 10;
    const int top = p.Y > SH - 137 ? p.Y - 137 : p.Y + 10;
    return {left, top, left + 122 + 40, top + 127 + 20};
}

// The size label's box: above the region's top-left corner where there is room.
TRect LabelBox(const TRect& region) {
    TRect label{region.Left + 5, region.Top - 25, region.Left + 75, region.Top - 5};
    if (label.Top < 0) {
        label.Top = region.Top + 5;
        label.Bottom = region.Top + 25;
    }
    if (label.Right > SW) {
        label.Left = region.Left - 75;
        label.Right = region.Left - 5;
    }
    return label;
}

// The capture toolbar that a finished region shows: right-aligned with the region, 5 pixels
// below it, kept inside the screen's edges (the work area here).
TRect ToolbarBox(const TRect& region) {
    constexpr int TW = 301, TH = 29;
    const int left = std::max(SW < region.Right ? SW - TW : region.Right - TW, 0);
    const int top = SH < region.Bottom + 5 + TH ? SH - TH : region.Bottom + 5;
    return {left, top, left + TW, top + TH};
}

// The white of the label's text over the snapshot blended in at 64/255: for each pixel of
// the label's box, how far it is above the plain blend. The same text gives the same
// values on any background.
std::vector<int> LabelText(const QImage& screen, const QImage& snapshot, const TRect& box) {
    std::vector<int> text;
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x) {
            const QRgb s = screen.pixel(x, y), m = Mixed64(snapshot.pixel(x, y));
            text.push_back(
                std::max({qRed(s) - qRed(m), qGreen(s) - qGreen(m), qBlue(s) - qBlue(m)}));
        }
    return text;
}

enum class Manager { None, Openbox };

void PrintTo(Manager m, std::ostream* os) {
    *os << (m == Manager::None ? "no window manager" : "openbox");
}

// One display for the whole program; the desktop on it is rebuilt for each kind.
std::unique_ptr<ProgramDesktop> TheDesktop;

class Display : public testing::Environment {
public:
    void SetUp() override { TheDesktop = ProgramDesktop::Start({SW, SH}); }
    void TearDown() override { TheDesktop.reset(); }
};
testing::Environment* const TheDisplay = testing::AddGlobalTestEnvironment(new Display);

// The desktop and its windows, kept for all the tests of one kind of desktop.
struct Scene {
    explicit Scene(Manager kind) : Kind(kind) {
        TheDesktop->ShowPicture(KnownDesktop(SW, SH));
        // Connected before openbox starts: the window it opens to see that openbox frames
        // windows is closed just before the constructor returns, and a connection made after
        // that may be given the same window ids, which openbox can mistake for that window.
        Windows = std::make_unique<TestWindows>();
        if (kind == Manager::Openbox)
            TheDesktop->StartWindowManager();
        Lower = Open(WindowAt("TolvaLower", 100, 120, 320, 220, 0xC83C3C));
        TestWindowLayout child = WindowAt("TolvaChild", 30, 40, 120, 80, 0x3CC8C8);
        child.Parent = Lower;
        Child = Windows->Open(child);
        Iconic = Open(WindowAt("TolvaIconic", 700, 100, 200, 150, 0x3CC83C));
        TestWindowLayout unmapped = WindowAt("TolvaUnmapped", 700, 450, 200, 150, 0xC8C83C);
        unmapped.Map = false;
        Unmapped = Windows->Open(unmapped);
        // Opened last, so it lies above the lower window, over its bottom-right part.
        Upper = Open(WindowAt("TolvaUpper", 300, 260, 300, 200, 0x3C5AC8));
        Windows->Iconify(Iconic);
        if (TheDesktop->HasWindowManager()) {
            EXPECT_TRUE(WaitFor([&] {
                return Windows->WmState(Iconic) == 3u &&
                       !Windows->Viewable(Windows->TopLevelOf(Iconic));
            }));
        }
    }

    // Opens a top-level window; under openbox waits until it is framed and shown.
    xcb_window_t Open(const TestWindowLayout& layout) {
        const xcb_window_t w = Windows->Open(layout);
        if (TheDesktop->HasWindowManager()) {
            EXPECT_TRUE(WaitFor([&] {
                return Windows->TopLevelOf(w) != w && Windows->Viewable(w);
            })) << *layout.Class;
        }
        // The window, or its frame, where it was asked for: the cases below count on it.
        const TRect placed = Framed(w);
        EXPECT_EQ(placed.Left, layout.X) << *layout.Class;
        EXPECT_EQ(placed.Top, layout.Y) << *layout.Class;
        return w;
    }

    TRect Client(xcb_window_t w) { return Windows->RootRect(w); }
    // The window with its frame, where a window manager gave it one.
    TRect Framed(xcb_window_t w) { return Windows->RootRect(Windows->TopLevelOf(w)); }

    ~Scene() {
        Windows.reset();
        TheDesktop->StopWindowManager();
    }

    Manager Kind;
    std::unique_ptr<TestWindows> Windows;
    xcb_window_t Lower = 0, Child = 0, Iconic = 0, Unmapped = 0, Upper = 0;
};

// On the window's title bar under openbox, on its top row without a window manager.
Point TopEdgeOf(Scene& s, xcb_window_t w) {
    const TRect frame = s.Framed(w), client = s.Client(w);
    return {frame.Left + 80, frame.Top + (client.Top - frame.Top) / 2};
}

Point CentreOf(const TRect& r) {
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

std::unique_ptr<Scene> Desk;

class SnapTest : public testing::TestWithParam<Manager> {
protected:
    static void TearDownTestSuite() { Desk.reset(); }

    void SetUp() override {
        if (Desk && Desk->Kind != GetParam())
            Desk.reset();
        if (!Desk)
            Desk = std::make_unique<Scene>(GetParam());
        ASSERT_FALSE(HasFailure());
    }

    // Takes the snapshot the program should see, then starts the program and waits for its
    // first frame: the veiled snapshot.
    void Start() {
        TheDesktop->MoveTo(Bare.X, Bare.Y);
        // openbox redraws frames when the focus moves; the screen must have settled.
        snapshot = TheDesktop->Screenshot();
        ASSERT_TRUE(WaitFor([&] {
            QImage again = TheDesktop->Screenshot();
            const bool same = again == snapshot;
            snapshot = again;
            return same;
        }));
        program = TheDesktop->StartProgram();
        ASSERT_TRUE(WaitFor([&] { return At(SW - 10, 10) == Veiled(snapshot.pixel(SW - 10, 10)); }))
            << program->ErrorOutput();
        // The overlay appears under the resting pointer and shows the magnifier there.
        magnifier = MagnifierArea(Bare);
    }

    QRgb At(int x, int y) {
        screen = TheDesktop->Screenshot();
        return screen.pixel(x, y) | 0xFF000000u;
    }

    // Moves the pointer while the magnifier shows and waits until the frame for that
    // position is out: the magnifier box's corner has moved there.
    void MoveWithMagnifier(Point p) {
        const TRect area = MagnifierArea(p);
        ASSERT_FALSE(Contains(magnifier, {area.Left, area.Top}))
            << "the box at " << p.X << "," << p.Y << " would start on the last one";
        TheDesktop->MoveTo(p.X, p.Y);
        ASSERT_TRUE(WaitFor([&] { return At(area.Left, area.Top) == Black; })) << p.X << "," << p.Y;
        magnifier = area;
    }

    // While no region exists: the window found at the pointer undimmed, nothing else.
    Wanted Hovering(Point p, std::optional<TRect> window) {
        Wanted wanted(snapshot);
        if (window)
            wanted.Undimmed(*window);
        wanted.Skip(MagnifierArea(p));
        wanted.Skip({0, 0, 2, 2}); // the empty region's handle squares
        return wanted;
    }

    // A finished region: undimmed, framed, with its handles and its size label.
    Wanted Region(const TRect& r) {
        Wanted wanted(snapshot);
        wanted.Undimmed(r);
        wanted.Fill({r.Left, r.Top, r.Right, r.Top + 1}, Highlight);
        wanted.Fill({r.Left, r.Bottom - 1, r.Right, r.Bottom}, Highlight);
        wanted.Fill({r.Left, r.Top, r.Left + 1, r.Bottom}, Highlight);
        wanted.Fill({r.Right - 1, r.Top, r.Right, r.Bottom}, Highlight);
        const int W = r.Width(), H = r.Height();
        const Point handles[] = {{r.Left, r.Top},     {r.Left + W / 2, r.Top},
                                 {r.Right, r.Top},    {r.Right, r.Top + H / 2},
                                 {r.Right, r.Bottom}, {r.Left + W / 2, r.Bottom},
                                 {r.Left, r.Bottom},  {r.Left, r.Top + H / 2}};
        for (const Point& h : handles)
            wanted.Fill({h.X - 2, h.Y - 2, h.X + 2, h.Y + 2}, Highlight);
        wanted.Skip(LabelBox(r));
        wanted.Skip(ToolbarBox(r));
        return wanted;
    }

    // Polls until the screen shows the frame; on failure says how it differs.
    void ExpectScreen(const Wanted& wanted, const std::string& what) {
        Differences d;
        const bool shown = WaitFor([&] {
            screen = TheDesktop->Screenshot();
            d = Compare(screen, wanted);
            return d.Count == 0;
        });
        EXPECT_TRUE(shown) << what << ": " << d;
    }

    // A right press outside a finished region starts over.
    void StartOver() {
        TheDesktop->MoveTo(Bare.X, Bare.Y);
        TheDesktop->Click(3);
        magnifier = MagnifierArea(Bare);
    }

    void ClickAt(Point p) {
        // The lookup runs on pointer moves: the pointer moves onto the point before the press.
        MoveWithMagnifier(p);
        TheDesktop->Click();
    }

    void PressEscapeAndExpectCleanExit() {
        TheDesktop->Keys("Escape");
        EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    }

    Scene& S() { return *Desk; }

    QImage snapshot;
    QImage screen;
    TRect magnifier;
    std::unique_ptr<ChildProcess> program;
};

struct HoverCase {
    const char* Name;
    Point At;
    std::optional<TRect> Found;
};

TEST_P(SnapTest, Hovering_ShowsExactlyTheWindowUnderThePointerUndimmed) {
    Scene& s = S();
    // The client inside a window manager's frame is the frame's own content: over its body,
    // away from its child windows, the whole frame is found.
    const TRect upper = s.Framed(s.Upper), lower = s.Framed(s.Lower), child = s.Client(s.Child);
    std::vector<HoverCase> cases = {
        {"upper window where it covers the lower one", {upper.Left + 20, upper.Top + 40}, upper},
        {"lower window", {lower.Left + 250, lower.Top + 30}, lower},
        {"child window", CentreOf(child), child},
        {"upper window's top edge or title bar", TopEdgeOf(s, s.Upper), s.Framed(s.Upper)},
        // Without a window manager the minimised window is still drawn there.
        {"minimised window's place", CentreOf(s.Framed(s.Iconic)), std::nullopt},
        {"unmapped window's place", CentreOf(s.Client(s.Unmapped)), std::nullopt},
        {"bare desktop", {60, 600}, std::nullopt},
    };
    // Both points lie over the lower window too.
    ASSERT_TRUE(Contains(s.Framed(s.Lower), cases[3].At));
    ASSERT_TRUE(Contains(lower, cases[0].At));

    Start();
    for (const HoverCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MoveWithMagnifier(c.At);
        ExpectScreen(Hovering(c.At, c.Found), c.Name);
    }
    PressEscapeAndExpectCleanExit();
}

TEST_P(SnapTest, ClickWithoutDrag_MakesTheWindowsRectangleTheRegion_LabelShowsItsSize) {
    Scene& s = S();
    const TRect upper = s.Framed(s.Upper), child = s.Client(s.Child), lower = s.Framed(s.Lower);
    const struct {
        const char* Name;
        Point At;
        TRect Region;
    } cases[] = {
        {"upper window, on its top edge or title bar", TopEdgeOf(s, s.Upper), upper},
        {"child window", {child.Left + 10, child.Top + 70}, child},
        {"lower window", {lower.Left + 250, lower.Top + 30}, lower},
    };

    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (&c != cases)
            StartOver();
        ClickAt(c.At);
        ExpectScreen(Region(c.Region), c.Name);
        const std::vector<int> label = LabelText(screen, snapshot, LabelBox(c.Region));
        EXPECT_GT(*std::max_element(label.begin(), label.end()), 128) << "no text in the label";

        // A region of the same size dragged out by hand shows the same label.
        StartOver();
        const TRect dragged{DragOrigin.X, DragOrigin.Y, DragOrigin.X + c.Region.Width(),
                            DragOrigin.Y + c.Region.Height()};
        TheDesktop->MoveTo(DragOrigin.X + 1, DragOrigin.Y + 1);
        TheDesktop->MoveTo(DragOrigin.X, DragOrigin.Y);
        TheDesktop->Press();
        TheDesktop->MoveTo(dragged.Right, dragged.Bottom);
        TheDesktop->Release();
        ExpectScreen(Region(dragged), "dragged");
        const std::vector<int> reference = LabelText(screen, snapshot, LabelBox(dragged));
        ASSERT_EQ(label.size(), reference.size());
        int differing = 0;
        for (std::size_t i = 0; i < label.size(); ++i)
            differing += std::abs(label[i] - reference[i]) > 4;
        EXPECT_EQ(differing, 0) << c.Region.Width() << " x " << c.Region.Height();
    }
    PressEscapeAndExpectCleanExit();
}

TEST_P(SnapTest, Drag_SnapHoldsWithinTenPixelsOfTheCorner_DropsBeyondForGood) {
    Scene& s = S();
    const TRect window = s.Framed(s.Upper);
    const Point press{window.Left + 60, window.Top + 50};
    const int R = window.Right, B = window.Bottom;
    const struct {
        const char* Name;
        std::vector<Point> Path; // pointer positions while the button is held
        bool Snapped;
    } cases[] = {
        {"10 past the corner on both axes", {{R + 10, B + 10}}, true},
        {"10 past, then 10 short of the corner", {{R + 10, B + 10}, {R - 10, B - 10}}, true},
        {"11 right of the corner, then back on it", {{R + 11, B}, {R, B}}, false},
        {"11 above the corner, then back on it", {{R + 5, B - 11}, {R, B}}, false},
        {"far away, then back on the corner", {{R + 40, B + 40}, {R, B}}, false},
    };

    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (&c != cases)
            StartOver();
        MoveWithMagnifier(press);
        TheDesktop->Press();
        for (const Point& p : c.Path)
            MoveWithMagnifier(p);
        TheDesktop->Release();
        ExpectScreen(Region(c.Snapped ? window : Normalised(press, c.Path.back())), c.Name);
    }
    PressEscapeAndExpectCleanExit();
}

TEST_P(SnapTest, DoubleClickOnTheSnappedRegion_PutsExactlyTheWindowsPixelsOnTheClipboard) {
    Scene& s = S();
    const TRect window = s.Framed(s.Upper);

    Start();
    ClickAt(TopEdgeOf(s, s.Upper));
    ExpectScreen(Region(window), "snapped region");
    const Point centre = CentreOf(window);
    TheDesktop->MoveTo(centre.X, centre.Y);
    TheDesktop->Click(1, 2, 100);
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();

    const QImage pasted = TheDesktop->PastedImage();
    const QImage expected = snapshot.copy(window.Left, window.Top, window.Width(), window.Height());
    ASSERT_EQ(pasted.size(), expected.size());
    EXPECT_EQ(DifferingPixels(pasted, expected), 0);
}

INSTANTIATE_TEST_SUITE_P(NoWindowManager, SnapTest, testing::Values(Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, SnapTest, testing::Values(Manager::Openbox));

} // namespace
