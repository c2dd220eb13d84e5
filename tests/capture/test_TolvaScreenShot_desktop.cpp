// The program as its user meets it: started on a virtual X display over a desktop of known
// pixels, driven by real pointer and key input, the screen read back by another client.

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

constexpr int SW = 1024;
constexpr int SH = 768;
// Qt's own default: no desktop settings change it on a bare X server.
constexpr int DoubleClickDistance = 5;

// The magnifier box's top-left corner for a pointer position: right of and below the
// pointer, or left of and above it near the right and bottom edges.
Point MagnifierCorner(Point p) {
    return {p.X > SW - 132 ? p.X - 132 : p.X + 10, p.Y > SH - 137 ? p.Y - 137 : p.Y + 10};
}

bool Near(Point a, Point b, int distance) {
    return std::abs(a.X - b.X) <= distance && std::abs(a.Y - b.Y) <= distance;
}

} // namespace

class ProgramTest : public testing::Test {
protected:
    static void SetUpTestSuite() { desk = ProgramDesktop::Start({SW, SH}); }
    static void TearDownTestSuite() { desk.reset(); }

    void SetUp() override {
        desktop = KnownDesktop(SW, SH);
        desk->ShowPicture(desktop);
        MoveTo({700, 500});
    }

    // Starts the program and waits for its first frame: the veiled desktop.
    void Start() {
        program = desk->StartProgram();
        ASSERT_TRUE(WaitFor([&] { return At(SW - 10, 10) == Veiled(desktop.pixel(SW - 10, 10)); }))
            << program->ErrorOutput();
    }

    QRgb At(int x, int y) {
        screen = desk->Screenshot();
        return Shown(x, y);
    }
    QRgb Shown(int x, int y) const { return screen.pixel(x, y) | 0xFF000000u; }
    QRgb Desk(int x, int y) const { return desktop.pixel(x, y) | 0xFF000000u; }

    // Moves the pointer and waits until the frame shows the magnifier's corner there.
    void MoveAndWaitForMagnifier(int x, int y, Point box) {
        MoveTo({x, y});
        ASSERT_TRUE(WaitFor([&] { return At(box.X, box.Y) == Black; })) << x << "," << y;
    }

    void MoveTo(Point p) {
        desk->MoveTo(p.X, p.Y);
        pointer = p;
    }

    void RightClickAt(Point p) {
        MoveTo(p);
        desk->Click(3);
        lastLeftPress.reset(); // a press of another button pairs with none before it
    }

    void DoubleClickAt(Point p) {
        MoveTo(p);
        desk->Click(1, 2);
        lastLeftPress = p;
    }

    // A press acts on the part of the region that the last pointer move found. The toolkit
    // may fold queued moves into later ones, but it always delivers a move to where a press
    // lands before the press itself, if that differs from the last place it knew; and it
    // pairs a left press with the last one into a double click only if no move went beyond
    // the double-click distance of it in between. So a press that lands away from where
    // the pointer rests and away from the last left press is found and stands alone, however
    // late the program reads its input.
    void Drag(Point from, Point to) {
        ASSERT_FALSE(Near(from, pointer, 0)) << "a drag must not start where the pointer rests";
        ASSERT_FALSE(lastLeftPress && Near(from, *lastLeftPress, DoubleClickDistance))
            << "a drag must not start where the last left press was";
        MoveTo(from);
        desk->Press();
        MoveTo(to);
        desk->Release();
        lastLeftPress = from;
    }

    // Waits until a region is finished: undimmed at the point, with its frame on both
    // corners, and the magnifier gone from beside the pointer. The frame shows already while
    // the button is held; the magnifier goes only once the release has been handled.
    void WaitForRegion(Point topLeft, Point bottomRight) {
        const int mx = (topLeft.X + bottomRight.X) / 2 + 3,
                  my = (topLeft.Y + bottomRight.Y) / 2 + 3;
        // Low in the box: the toolbar shown under the region's right end may cover its top.
        const Point corner = MagnifierCorner(pointer);
        const Point box{corner.X + 5, corner.Y + 100};
        const bool boxInside = box.X >= topLeft.X && box.X < bottomRight.X && box.Y >= topLeft.Y &&
                               box.Y < bottomRight.Y;
        const QRgb boxGone = boxInside ? Desk(box.X, box.Y) : Veiled(desktop.pixel(box.X, box.Y));
        ASSERT_TRUE(WaitFor([&] {
            return At(mx, my) == Desk(mx, my) && Shown(topLeft.X, topLeft.Y) == Highlight &&
                   Shown(bottomRight.X - 1, bottomRight.Y - 1) == Highlight &&
                   Shown(box.X, box.Y) == boxGone;
        })) << topLeft.X
            << "," << topLeft.Y << " " << bottomRight.X << "," << bottomRight.Y;
    }

    void PressEscapeAndExpectCleanExit() {
        desk->Keys("Escape");
        EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
        EXPECT_FALSE(desk->ClipboardHeld());
    }

    // The visible window with exactly this title.
    static bool Showing(const QString& title) { return desk->FindWindow(title).has_value(); }

    static std::unique_ptr<ProgramDesktop> desk;
    Point pointer{0, 0};
    std::optional<Point> lastLeftPress;
    QImage desktop;
    QImage screen;
    std::unique_ptr<ChildProcess> program;
};

std::unique_ptr<ProgramDesktop> ProgramTest::desk;

TEST_F(ProgramTest, Veil_MagnifierFollowsThePointer_EscExitsWithNothingOnTheClipboard) {
    Start();
    MoveAndWaitForMagnifier(300, 200, {310, 210});
    // The hidden main form never shows, anywhere.
    EXPECT_FALSE(Showing("MainForm"));
    // Everywhere but the magnifier box and the empty region's handles at (0, 0): the
    // desktop at 160/255. A frame may reach the screen in pieces, so the whole of it is
    // waited for.
    int differing = 0;
    const auto countDiffering = [&] {
        screen = desk->Screenshot();
        differing = 0;
        for (int y = 0; y < SH; ++y)
            for (int x = 0; x < SW; ++x) {
                const bool magnifier = x >= 310 && x < 432 + 40 && y >= 210 && y < 337 + 20;
                const bool handles = x < 2 && y < 2;
                if (!magnifier && !handles)
                    differing += Shown(x, y) != Veiled(desktop.pixel(x, y));
            }
        return differing == 0;
    };
    EXPECT_TRUE(WaitFor(countDiffering)) << differing << " pixels differ";
    EXPECT_EQ(Shown(431, 336), Black);

    // Within 132 / 137 pixels of the right / bottom edge: left of and above the pointer.
    MoveAndWaitForMagnifier(SW - 100, SH - 100, {SW - 232, SH - 237});
    EXPECT_EQ(Shown(SW - 90, SH - 90), Veiled(desktop.pixel(SW - 90, SH - 90)));
    MoveAndWaitForMagnifier(SW - 133, SH - 138, {SW - 123, SH - 128});

    PressEscapeAndExpectCleanExit();
}

TEST_F(ProgramTest, Region_FrameHandlesLabel_MovedAndResizedByHandles) {
    Start();
    Drag({100, 100}, {400, 300});
    WaitForRegion({100, 100}, {400, 300});
    const Point handles[] = {{100, 100}, {250, 100}, {400, 100}, {400, 200},
                             {400, 300}, {250, 300}, {100, 300}, {100, 200}};
    for (const Point& h : handles) {
        EXPECT_EQ(Shown(h.X - 2, h.Y - 2), Highlight) << h.X << "," << h.Y;
        EXPECT_EQ(Shown(h.X + 1, h.Y + 1), Highlight) << h.X << "," << h.Y;
    }
    // No magnifier once the region is finished; the label above its corner.
    EXPECT_EQ(Shown(410, 310), Veiled(desktop.pixel(410, 310)));
    EXPECT_EQ(Shown(173, 93), Mixed64(desktop.pixel(173, 93)));

    // The bottom-right handle resizes, the body moves. The handle reaches a pixel past the
    // corner, where the pointer does not rest yet.
    Drag({401, 301}, {451, 351});
    WaitForRegion({100, 100}, {450, 350});
    Drag({200, 200}, {250, 220});
    WaitForRegion({150, 120}, {500, 370});
    EXPECT_EQ(Shown(120, 110), Veiled(desktop.pixel(120, 110)));

    PressEscapeAndExpectCleanExit();
}

TEST_F(ProgramTest, SizeLabel_InsideNearTheTopLeftNearTheRightEdge) {
    Start();
    const struct {
        Point From, To, Label;
    } cases[] = {
        {{200, 300}, {300, 360}, {205, 275}},  // above the region
        {{300, 10}, {400, 80}, {305, 15}},     // inside, below the top edge
        {{980, 300}, {1010, 350}, {905, 275}}, // left of the region
    };
    for (const auto& c : cases) {
        // A right press outside a finished region starts over on the same snapshot.
        if (&c != cases)
            RightClickAt({700, 700});
        Drag(c.From, c.To);
        WaitForRegion(c.From, c.To);
        EXPECT_EQ(Shown(c.Label.X + 68, c.Label.Y + 18),
                  Mixed64(desktop.pixel(c.Label.X + 68, c.Label.Y + 18)))
            << c.From.X << "," << c.From.Y;
        EXPECT_EQ(Shown(c.Label.X, c.Label.Y), Mixed64(desktop.pixel(c.Label.X, c.Label.Y)));
    }
    PressEscapeAndExpectCleanExit();
}

TEST_F(ProgramTest, DoubleClick_ExitsAndTheRegionStaysOnTheClipboard) {
    Start();
    Drag({120, 80}, {420, 280});
    WaitForRegion({120, 80}, {420, 280});
    DoubleClickAt({200, 200});
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    // The program is gone; another client still gets exactly the region's pixels.
    const QImage expected = desktop.copy(120, 80, 300, 200);
    for (const char* type : {"image/png", "image/bmp"})
        EXPECT_EQ(desk->PastedImage(type), expected) << type;
    // Take the clipboard back, so the next test starts without our keeper.
    desk->TakeClipboard();
    EXPECT_FALSE(desk->ClipboardHeld());
}

TEST_F(ProgramTest, SaveFromThePopupMenu_DialogAboveTheOverlay_FileWritten) {
    // The dialog opens in the program's working folder: an empty one, so that the name typed
    // matches nothing there and the name field's completion list never shows to take the
    // Return key for itself.
    const QTemporaryDir folder;
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    Start();
    ASSERT_TRUE(QDir::setCurrent(previousFolder));
    Drag({100, 100}, {300, 250});
    WaitForRegion({100, 100}, {300, 250});
    const std::vector<unsigned long> before = desk->UnmanagedWindows();
    RightClickAt({150, 150});
    // The menu shows its one visible entry at the pointer; once its window is up and holds
    // the keyboard, keys go to it: choose the entry by its accelerator.
    ASSERT_TRUE(WaitFor([&] {
        for (const unsigned long window : desk->UnmanagedWindows())
            if (std::find(before.begin(), before.end(), window) == before.end())
                return true;
        return false;
    }));
    ASSERT_TRUE(WaitFor([] { return desk->PopupShown(); }));
    desk->Keys("s");
    std::optional<DesktopWindow> dialog;
    ASSERT_TRUE(
        WaitFor([&] { return (dialog = desk->FindWindow(QStringLiteral("保存为"))).has_value(); }));
    // Above the overlay: the dialog's middle shows neither the veil nor the desktop.
    const int x = dialog->X, y = dialog->Y, w = dialog->Width, h = dialog->Height;
    ASSERT_GT(w, 100);
    const int cx = x + w / 2, cy = y + h - 10;
    EXPECT_TRUE(WaitFor([&] {
        const QRgb shown = At(cx, cy);
        return shown != Veiled(desktop.pixel(cx, cy)) && shown != Desk(cx, cy);
    }));

    // Keys go to the dialog once it has the focus; its name field has the focus within it.
    ASSERT_TRUE(WaitFor([&] { return desk->FocusedWindow() == dialog->Id; }))
        << desk->FocusedWindow();
    const QString target = folder.filePath("shot.png");
    desk->Keys("ctrl+a");
    desk->Type("shot.png");
    ASSERT_TRUE(WaitFor([] { return !desk->PopupShown(); }));
    desk->Keys("Return");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    EXPECT_EQ(QImage(target).convertToFormat(QImage::Format_RGB32),
              desktop.copy(100, 100, 200, 150));
}

TEST(ProgramWithoutDisplay, SaysSoOnOneLineAndExitsWithOne) {
    ChildProcess program(BinDir() + "/TolvaScreenShot", {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(program.WaitExit(10000), 1);
    const std::string error = program.ErrorOutput();
    EXPECT_NE(error.find("X11 display"), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}
