// Annotating a capture as its user does: a region dragged out, the toolbar and the picker
// under it, shapes, a brush stroke and typed text drawn with real input, undo, and the
// result read back from the clipboard or the saved file by other clients.

#include "tests/capture/KnownDesktop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

constexpr int SW = 1024;
constexpr int SH = 768;
constexpr int ToolbarWidth = 301;
constexpr int ToolbarHeight = 29;

const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255); // the palette's eighth cell

// Button middles in toolbar coordinates.
const Point RectangleTool{15, 14}, EllipseTool{41, 14}, ArrowTool{67, 14}, BrushTool{93, 14},
    TextTool{121, 14}, UndoButton{157, 14}, SaveButton{187, 14}, CloseButton{223, 14},
    FinishButton{267, 14};
// The picker's eighth palette cell, in picker coordinates.
const Point BlueCell{88 + 139 + 5, 1 + 5 + 5};

struct Geometry {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// The id of a visible window of the program with exactly this title; empty when none.
QByteArray WindowId(const char* title) {
    return CommandOutput(std::string("xdotool search --onlyvisible --name '^") + title +
                         "$' 2>/dev/null")
        .split('\n')
        .value(0)
        .trimmed();
}

// The window manager's state atoms on that window, as xprop prints them.
QByteArray WindowStates(const char* title) {
    const QByteArray id = WindowId(title);
    return id.isEmpty() ? QByteArray()
                        : CommandOutput("xprop -id " + id.toStdString() + " _NET_WM_STATE");
}

// Whether the bounding shape of that window, as the X server keeps it, covers the point
// (window coordinates).
bool ShapeCovers(const char* title, int x, int y) {
    const QByteArray id = WindowId(title);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool covered = false;
    if (!id.isEmpty() && !xcb_connection_has_error(c)) {
        xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
            c, xcb_shape_get_rectangles(c, id.toUInt(), XCB_SHAPE_SK_BOUNDING), nullptr);
        if (reply) {
            const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                covered = covered || (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y &&
                                      y < r[i].y + r[i].height);
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return covered;
}

// A visible window of the program with exactly this title.
std::optional<Geometry> WindowGeometry(const char* title) {
    const QByteArray id = WindowId(title);
    if (id.isEmpty())
        return std::nullopt;
    QMap<QByteArray, int> shell;
    for (const QByteArray& line :
         CommandOutput("xdotool getwindowgeometry --shell " + id.toStdString() + " 2>/dev/null")
             .split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            shell[pair[0]] = pair[1].toInt();
    }
    return Geometry{shell["X"], shell["Y"], shell["WIDTH"], shell["HEIGHT"]};
}

QImage ClipboardImage() {
    return QImage::fromData(CommandOutput("xclip -selection clipboard -t image/png -o 2>/dev/null"))
        .convertToFormat(QImage::Format_RGB32);
}

bool AnyPixelIs(const QImage& image, int left, int top, int right, int bottom, QRgb colour) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if ((image.pixel(x, y) | 0xFF000000u) == colour)
                return true;
    return false;
}

} // namespace

class AnnotateTest : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb = new XvfbServer(SW, SH); }
    static void TearDownTestSuite() {
        delete xvfb;
        xvfb = nullptr;
    }

    void SetUp() override {
        desktop = KnownDesktop(SW, SH);
        picture = std::make_unique<DesktopPicture>(desktop);
        Xdo("mousemove 700 700");
    }

    void TearDown() override {
        TakeClipboard();
        if (program)
            program->WaitExit(10000);
    }

    void Start() {
        program = std::make_unique<ChildProcess>(BinDir() + "/TolvaScreenShot");
        ASSERT_TRUE(WaitFor([&] {
            const QImage screen = GrabScreen();
            return (screen.pixel(SW - 10, 10) | 0xFF000000u) == Veiled(desktop.pixel(SW - 10, 10));
        })) << program->ErrorOutput();
    }

    // A drag with the left button, from one place to another, in screen coordinates.
    static void Drag(Point from, Point to) {
        Xdo(QStringLiteral("mousemove %1 %2 mousedown 1 mousemove %3 %4 mousemove %5 %6 mouseup 1")
                .arg(from.X)
                .arg(from.Y)
                .arg((from.X + to.X) / 2)
                .arg((from.Y + to.Y) / 2)
                .arg(to.X)
                .arg(to.Y));
    }

    static void ClickAt(Point p) {
        Xdo(QStringLiteral("mousemove %1 %2 click 1").arg(p.X).arg(p.Y));
    }

    // Waits for the toolbar at its place and returns it.
    Geometry WaitForToolbar(int x, int y) {
        std::optional<Geometry> bar;
        EXPECT_TRUE(WaitFor([&] {
            bar = WindowGeometry("frmscreentoolbar");
            return bar && bar->X == x && bar->Y == y;
        })) << (bar ? bar->X : -1)
            << "," << (bar ? bar->Y : -1) << " wanted " << x << "," << y;
        return bar.value_or(Geometry{x, y, ToolbarWidth, ToolbarHeight});
    }

    void ClickTool(const Geometry& bar, Point button) {
        ClickAt({bar.X + button.X, bar.Y + button.Y});
    }

    // Drags out the region and waits for the toolbar under its right end.
    Geometry Region(Point from, Point to) {
        Drag(from, to);
        return WaitForToolbar(to.X - ToolbarWidth, to.Y + 5);
    }

    // Picks the rectangle tool, waits for the picker 5 pixels below the bar with the tool's
    // colour in the swatch, picks blue.
    void AnnotateWithBlueRectangleTool(const Geometry& bar, QRgb swatch = Red) {
        ClickTool(bar, RectangleTool);
        std::optional<Geometry> picker;
        ASSERT_TRUE(WaitFor([&] {
            picker = WindowGeometry("frmcolortool");
            return picker && picker->X == bar.X && picker->Y == bar.Y + ToolbarHeight + 5;
        })) << (picker ? picker->X : -1)
            << "," << (picker ? picker->Y : -1) << " under the bar at " << bar.X << "," << bar.Y;
        ASSERT_TRUE(WaitFor([&] {
            const QImage screen = GrabScreen();
            return (screen.pixel(picker->X + 88 + 15, picker->Y + 1 + 18) | 0xFF000000u) == swatch;
        }));
        ClickAt({picker->X + BlueCell.X, picker->Y + BlueCell.Y});
        ASSERT_TRUE(WaitFor([&] {
            const QImage screen = GrabScreen();
            return (screen.pixel(picker->X + 88 + 15, picker->Y + 1 + 18) | 0xFF000000u) == Blue;
        }));
    }

    // Waits until the screen shows the colour somewhere in the rectangle.
    static bool ShowsColour(int left, int top, int right, int bottom, QRgb colour) {
        return WaitFor([&] { return AnyPixelIs(GrabScreen(), left, top, right, bottom, colour); });
    }

    static XvfbServer* xvfb;
    QImage desktop;
    std::unique_ptr<DesktopPicture> picture;
    std::unique_ptr<ChildProcess> program;
};

XvfbServer* AnnotateTest::xvfb = nullptr;

TEST_F(AnnotateTest, Journey_ShapesStrokeTextUndoFinish_ClipboardHoldsWhatIsLeft) {
    Start();
    const Point L{100, 100};
    const Geometry bar = Region(L, {500, 400});
    AnnotateWithBlueRectangleTool(bar);

    // Region coordinates: the canvas lies exactly over the region.
    const auto at = [&](int x, int y) { return Point{L.X + x, L.Y + y}; };
    Drag(at(20, 20), at(120, 80));
    ASSERT_TRUE(ShowsColour(L.X + 60, L.Y + 18, L.X + 80, L.Y + 23, Blue));
    ClickTool(bar, EllipseTool);
    Drag(at(150, 20), at(250, 80));
    ASSERT_TRUE(ShowsColour(L.X + 147, L.Y + 45, L.X + 154, L.Y + 55, Red));
    ClickTool(bar, ArrowTool);
    Drag(at(20, 150), at(120, 150));
    ASSERT_TRUE(ShowsColour(L.X + 50, L.Y + 147, L.X + 70, L.Y + 154, Red));
    ClickTool(bar, TextTool);
    ClickAt(at(200, 160));
    ASSERT_TRUE(WaitFor([] { return WindowGeometry("inputtext").has_value(); }));
    Xdo("type --delay 50 AB");
    Xdo("key Return");
    Xdo("type --delay 50 CD");
    // The brush while the box is still open; its stroke is the edit undone.
    ClickTool(bar, BrushTool);
    Drag(at(20, 250), at(150, 250));
    ASSERT_TRUE(ShowsColour(L.X + 60, L.Y + 248, L.X + 80, L.Y + 253, Red));
    ClickTool(bar, UndoButton);
    ASSERT_TRUE(WaitFor(
        [&] { return !AnyPixelIs(GrabScreen(), L.X + 60, L.Y + 248, L.X + 80, L.Y + 253, Red); }));
    ClickTool(bar, FinishButton);
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();

    const QImage pasted = ClipboardImage();
    ASSERT_EQ(pasted.size(), QSize(400, 300));
    EXPECT_TRUE(AnyPixelIs(pasted, 60, 18, 80, 23, Blue)) << "rectangle";
    EXPECT_TRUE(AnyPixelIs(pasted, 147, 45, 154, 55, Red)) << "ellipse";
    EXPECT_TRUE(AnyPixelIs(pasted, 50, 147, 70, 154, Red)) << "arrow";
    // The open text went onto the picture at finishing, on two lines.
    EXPECT_TRUE(AnyPixelIs(pasted, 195, 155, 300, 172, Red)) << "text, first line";
    EXPECT_TRUE(AnyPixelIs(pasted, 195, 172, 300, 195, Red)) << "text, second line";
    // The undone stroke is absent: the desktop shows there.
    for (int x = 30; x < 140; x += 10)
        EXPECT_EQ(pasted.pixel(x, 250), desktop.pixel(L.X + x, L.Y + 250) | 0xFF000000u) << x;
    // Away from the drawings, the region itself.
    EXPECT_EQ(pasted.pixel(350, 250), desktop.pixel(L.X + 350, L.Y + 250) | 0xFF000000u);
}

TEST_F(AnnotateTest, SaveFromTheToolbar_WritesTheAnnotatedRegion) {
    const QTemporaryDir folder;
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    Start();
    ASSERT_TRUE(QDir::setCurrent(previousFolder));
    const Point L{200, 150};
    const Geometry bar = Region(L, {600, 450});
    AnnotateWithBlueRectangleTool(bar);
    Drag({L.X + 20, L.Y + 20}, {L.X + 120, L.Y + 80});
    ASSERT_TRUE(ShowsColour(L.X + 60, L.Y + 18, L.X + 80, L.Y + 23, Blue));

    ClickTool(bar, SaveButton);
    QByteArray dialog;
    ASSERT_TRUE(WaitFor([&] {
        dialog = CommandOutput("xdotool search --onlyvisible --name '^保存为$' 2>/dev/null")
                     .split('\n')
                     .value(0)
                     .trimmed();
        return !dialog.isEmpty() && InputFocus() == dialog.toUInt();
    }));
    Xdo("key ctrl+a type shot.png");
    ASSERT_TRUE(WaitFor([] { return !PopupWindowShown(); }));
    Xdo("key Return");
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    const QImage saved = QImage(folder.filePath("shot.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), QSize(400, 300));
    EXPECT_TRUE(AnyPixelIs(saved, 60, 18, 80, 23, Blue));
    EXPECT_EQ(saved.pixel(300, 200), desktop.pixel(L.X + 300, L.Y + 200) | 0xFF000000u);
}

TEST_F(AnnotateTest, Toolbar_OnTheWorkAreasBottom_NothingLimitsTheLeft) {
    Start();
    // Near the bottom the bar sits on the work area's bottom, over the region.
    Drag({300, 600}, {500, 750});
    WaitForToolbar(500 - ToolbarWidth, SH - ToolbarHeight);
    // Nothing limits the left: a narrow region at the left edge lets the bar reach past it.
    Xdo("mousemove 700 100 click 3");
    Drag({1, 300}, {50, 400});
    WaitForToolbar(50 - ToolbarWidth, 405);
    Xdo("key Escape");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
}

TEST_F(AnnotateTest, ActiveToolAgain_DiscardsTheCanvas_RegionMovesAgainWithTheBars) {
    Start();
    const Geometry bar = Region({100, 100}, {400, 300});
    AnnotateWithBlueRectangleTool(bar);
    Drag({120, 120}, {200, 200});
    ASSERT_TRUE(ShowsColour(150, 118, 170, 123, Blue));
    ClickTool(bar, RectangleTool);
    ASSERT_TRUE(WaitFor([] { return !WindowGeometry("frmcolortool"); }));
    // The drawing is gone and a drag on the region moves it.
    ASSERT_TRUE(WaitFor([&] { return !AnyPixelIs(GrabScreen(), 150, 118, 170, 123, Blue); }));
    Drag({250, 250}, {300, 270});
    // A right press outside the region starts afresh: every tool window goes.
    const Geometry moved = WaitForToolbar(450 - ToolbarWidth, 325);
    // The tool keeps the colour picked for it this session.
    AnnotateWithBlueRectangleTool(moved, Blue);
    Xdo("mousemove 800 700 click 3");
    ASSERT_TRUE(WaitFor(
        [] { return !WindowGeometry("frmscreentoolbar") && !WindowGeometry("frmcolortool"); }));
    Region({500, 200}, {700, 300});
    // Close from the toolbar: the program leaves no window behind and exits.
    const Geometry last = WaitForToolbar(700 - ToolbarWidth, 305);
    ClickTool(last, CloseButton);
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    EXPECT_EQ(ClipboardOwner(), 0u);
}

TEST_F(AnnotateTest, UnderOpenbox_BarsStayAboveTheOverlay_EscAfterOtherKeysExits) {
    WindowManager openbox;
    Start();
    const Geometry bar = Region({100, 100}, {400, 300});
    AnnotateWithBlueRectangleTool(bar);
    // Both bars show over the overlay: the bar's skin at its middle, the picker's swatch.
    const QImage screen = GrabScreen();
    EXPECT_NE(screen.pixel(bar.X + 140, bar.Y + 14) | 0xFF000000u,
              Veiled(desktop.pixel(bar.X + 140, bar.Y + 14)));
    // Both bars are shaped: their corners are cut away, their middles stay.
    const struct {
        const char* Title;
        int Width, Height;
    } bars[] = {{"frmscreentoolbar", ToolbarWidth, ToolbarHeight}, {"frmcolortool", 251, 39}};
    for (const auto& b : bars) {
        EXPECT_TRUE(ShapeCovers(b.Title, b.Width / 2, b.Height / 2)) << b.Title;
        EXPECT_FALSE(ShapeCovers(b.Title, 0, 0)) << b.Title;
        EXPECT_FALSE(ShapeCovers(b.Title, b.Width - 1, b.Height - 1)) << b.Title;
    }
    // Neither bar takes a taskbar entry of its own.
    for (const char* title : {"frmscreentoolbar", "frmcolortool"})
        EXPECT_TRUE(WindowStates(title).contains("_NET_WM_STATE_SKIP_TASKBAR")) << title;
    Xdo("key a b Left");
    Xdo("key Escape");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    EXPECT_FALSE(WindowGeometry("frmscreentoolbar"));
}
