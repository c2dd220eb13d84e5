// Annotating a capture as its user does: a region dragged out, the toolbar and the picker
// under it, shapes, a brush stroke and typed text drawn with real input, undo, and the
// result read back from the clipboard or the saved file by other clients.

#include "tests/capture/KnownDesktop.h"
#include "tests/capture/ToolbarLayout.h"
#include "tests/capture/WantedFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestWindows.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

constexpr int SW = 1024;
constexpr int SH = 768;

} // namespace

using Geometry = DesktopWindow;

class AnnotateTest : public testing::Test {
protected:
    static void SetUpTestSuite() { desk = ProgramDesktop::Start({SW, SH}); }
    static void TearDownTestSuite() { desk.reset(); }

    void SetUp() override {
        desktop = KnownDesktop(SW, SH);
        desk->ShowPicture(desktop);
        desk->MoveTo(700, 700);
    }

    void TearDown() override {
        desk->TakeClipboard();
        if (program)
            program->WaitExit(10000);
    }

    void Start() {
        program = desk->StartProgram();
        ASSERT_TRUE(WaitFor([&] {
            const QImage screen = desk->Screenshot();
            return (screen.pixel(SW - 10, 10) | 0xFF000000u) == Veiled(desktop.pixel(SW - 10, 10));
        })) << program->ErrorOutput();
    }

    // A drag with the left button, from one place to another, in screen coordinates.
    static void Drag(Point from, Point to) { desk->Drag(from.X, from.Y, to.X, to.Y); }

    static void ClickAt(Point p) { desk->ClickAt(p.X, p.Y); }

    static std::optional<Geometry> WindowGeometry(const char* title) {
        return desk->FindWindow(title);
    }
    static QImage GrabScreen() { return desk->Screenshot(); }

    // Waits for the toolbar at its place and returns it.
    Geometry WaitForToolbar(int x, int y) {
        std::optional<Geometry> bar;
        EXPECT_TRUE(WaitFor([&] {
            bar = WindowGeometry("frmscreentoolbar");
            return bar && bar->X == x && bar->Y == y;
        })) << (bar ? bar->X : -1)
            << "," << (bar ? bar->Y : -1) << " wanted " << x << "," << y;
        return bar.value_or(Geometry{0, x, y, ToolbarWidth, ToolbarHeight});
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
            return picker && picker->X == bar.X && picker->Y == bar.Y + ToolbarHeight + PickerGap;
        })) << (picker ? picker->X : -1)
            << "," << (picker ? picker->Y : -1) << " under the bar at " << bar.X << "," << bar.Y;
        ASSERT_TRUE(WaitFor([&] {
            const QImage screen = GrabScreen();
            return (screen.pixel(picker->X + Swatch.X, picker->Y + Swatch.Y) | 0xFF000000u) ==
                   swatch;
        }));
        ClickAt({picker->X + BlueCell.X, picker->Y + BlueCell.Y});
        ASSERT_TRUE(WaitFor([&] {
            const QImage screen = GrabScreen();
            return (screen.pixel(picker->X + Swatch.X, picker->Y + Swatch.Y) | 0xFF000000u) == Blue;
        }));
    }

    // Waits until the screen shows the colour somewhere in the rectangle.
    static bool ShowsColour(int left, int top, int right, int bottom, QRgb colour) {
        return WaitFor([&] { return AnyPixelIs(GrabScreen(), left, top, right, bottom, colour); });
    }

    static std::unique_ptr<ProgramDesktop> desk;
    QImage desktop;
    std::unique_ptr<ChildProcess> program;
};

std::unique_ptr<ProgramDesktop> AnnotateTest::desk;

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
    desk->Type("AB", 50);
    desk->Keys("Return");
    desk->Type("CD", 50);
    // The brush while the box is still open; its stroke is the edit undone.
    ClickTool(bar, BrushTool);
    Drag(at(20, 250), at(150, 250));
    ASSERT_TRUE(ShowsColour(L.X + 60, L.Y + 248, L.X + 80, L.Y + 253, Red));
    ClickTool(bar, UndoButton);
    ASSERT_TRUE(WaitFor(
        [&] { return !AnyPixelIs(GrabScreen(), L.X + 60, L.Y + 248, L.X + 80, L.Y + 253, Red); }));
    ClickTool(bar, FinishButton);
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();

    const QImage pasted = desk->PastedImage();
    ASSERT_EQ(pasted.size(), QSize(400, 300));
    EXPECT_TRUE(AnyPixelIs(pasted, 60, 18, 80, 23, Blue)) << "rectangle";
    EXPECT_TRUE(AnyPixelIs(pasted, 147, 45, 154, 55, Red)) << "ellipse";
    EXPECT_TRUE(AnyPixelIs(pasted, 50, 147, 70, 154, Red)) << "arrow";
    // The open text went onto the picture at finishing, on two lines.
    // Each line in rows of its own: the first line's glyphs do not reach the second's.
    EXPECT_TRUE(AnyPixelIs(pasted, 195, 155, 300, 177, Red)) << "text, first line";
    EXPECT_TRUE(AnyPixelIs(pasted, 195, 179, 300, 197, Red)) << "text, second line";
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
    std::optional<DesktopWindow> dialog;
    ASSERT_TRUE(WaitFor([&] {
        dialog = desk->FindWindow(QStringLiteral("保存为"));
        return dialog && desk->FocusedWindow() == dialog->Id;
    }));
    desk->Keys("ctrl+a");
    desk->Type("shot.png");
    ASSERT_TRUE(WaitFor([] { return !desk->PopupShown(); }));
    desk->Keys("Return");
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    const QImage saved = QImage(folder.filePath("shot.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), QSize(400, 300));
    EXPECT_TRUE(AnyPixelIs(saved, 60, 18, 80, 23, Blue));
    EXPECT_EQ(saved.pixel(300, 200), desktop.pixel(L.X + 300, L.Y + 200) | 0xFF000000u);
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
    desk->MoveTo(800, 700);
    desk->Click(3);
    ASSERT_TRUE(WaitFor(
        [] { return !WindowGeometry("frmscreentoolbar") && !WindowGeometry("frmcolortool"); }));
    Region({500, 200}, {700, 300});
    // Close from the toolbar: the program leaves no window behind and exits.
    const Geometry last = WaitForToolbar(700 - ToolbarWidth, 305);
    ClickTool(last, CloseButton);
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    EXPECT_FALSE(desk->ClipboardHeld());
}

TEST_F(AnnotateTest, UnderOpenbox_BarsStayAboveTheOverlay_EscAfterOtherKeysExits) {
    desk->StartWindowManager();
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
    } bars[] = {{"frmscreentoolbar", ToolbarWidth, ToolbarHeight},
                {"frmcolortool", PickerWidth, PickerHeight}};
    for (const auto& b : bars) {
        const std::optional<DesktopWindow> window = WindowGeometry(b.Title);
        ASSERT_TRUE(window) << b.Title;
        EXPECT_TRUE(desk->ShapeCovers(window->Id, b.Width / 2, b.Height / 2)) << b.Title;
        EXPECT_FALSE(desk->ShapeCovers(window->Id, 0, 0)) << b.Title;
        EXPECT_FALSE(desk->ShapeCovers(window->Id, b.Width - 1, b.Height - 1)) << b.Title;
        // Neither bar takes a taskbar entry of its own.
        EXPECT_TRUE(desk->SkipsTaskbar(window->Id)) << b.Title;
    }
    desk->Keys("a b Left");
    desk->Keys("Escape");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    EXPECT_FALSE(WindowGeometry("frmscreentoolbar"));
    desk->StopWindowManager();
}

// The bars with and without a window manager.
class BarsTest : public AnnotateTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam())
            desk->StartWindowManager();
        AnnotateTest::SetUp();
    }
    void TearDown() override {
        AnnotateTest::TearDown();
        desk->StopWindowManager();
    }

    // The finish button's pixels as the screen shows them now.
    static QImage FinishButtonPixels(const Geometry& bar) {
        return GrabScreen().copy(bar.X + 241, bar.Y + 4, 53, 20);
    }

    // Waits until the picker shows at its place with the tool's red swatch.
    static void WaitForPicker(int x, int y) {
        std::optional<Geometry> picker;
        EXPECT_TRUE(WaitFor([&] {
            picker = WindowGeometry("frmcolortool");
            return picker && picker->X == x && picker->Y == y &&
                   (GrabScreen().pixel(x + Swatch.X, y + Swatch.Y) | 0xFF000000u) == Red;
        })) << (picker ? picker->X : -1)
            << "," << (picker ? picker->Y : -1) << " wanted " << x << "," << y;
    }
};

// On a desktop whose panels take the left and bottom edges.
class BarsInWorkAreaTest : public BarsTest {
protected:
    static constexpr int PanelLeft = 40, PanelBottom = 48;
    static constexpr int WorkBottom = SH - PanelBottom;

    void SetUp() override {
        BarsTest::SetUp();
        desk->ReserveEdges(PanelLeft, PanelBottom);
    }
    void TearDown() override {
        desk->ReserveEdges(0, 0);
        BarsTest::TearDown();
    }
};

TEST_P(BarsInWorkAreaTest, NearTheBottomAndTheLeft_ToolbarAndPickerInsideTheWorkArea) {
    Start();
    // Near the work area's bottom the bar sits on it, over the region, and the picker 5
    // pixels above the bar.
    Drag({300, 600}, {500, WorkBottom - 20});
    const Geometry bottom = WaitForToolbar(500 - ToolbarWidth, WorkBottom - ToolbarHeight);
    ClickTool(bottom, RectangleTool);
    WaitForPicker(bottom.X, bottom.Y - 5 - PickerHeight);
    // The active tool again discards the canvas; a right press outside starts afresh. The
    // second click lands 8 px from the first, so that it cannot make a double click with it.
    ClickTool(bottom, {RectangleTool.X + 8, RectangleTool.Y});
    ASSERT_TRUE(WaitFor([] { return !WindowGeometry("frmcolortool"); }));
    desk->MoveTo(800, 100);
    desk->Click(3);
    ASSERT_TRUE(WaitFor([] { return !WindowGeometry("frmscreentoolbar"); }));
    // A narrow region at the left edge: the whole bar stays right of the left panel.
    Drag({PanelLeft + 1, 300}, {PanelLeft + 50, 400});
    const Geometry left = WaitForToolbar(PanelLeft, 405);
    ClickTool(left, RectangleTool);
    WaitForPicker(PanelLeft, 405 + ToolbarHeight + PickerGap);
    desk->Keys("Escape");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
}

TEST_P(BarsTest, WholeScreenRegion_BarsStayAboveTheCanvas_TextBoxBetween) {
    Start();
    // A region over the whole screen: the canvas will cover every pixel, bars and all.
    Drag({0, 0}, {SW - 1, SH - 1});
    const Geometry bar = WaitForToolbar(SW - 1 - ToolbarWidth, SH - ToolbarHeight);
    // The button as the bar paints it over the region: the bar's light skin at its corner
    // (an unpainted window shows black), the same in two reads.
    QImage finish;
    ASSERT_TRUE(WaitFor([&] {
        finish = FinishButtonPixels(bar);
        return qGray(finish.pixel(0, 0)) > 200 && FinishButtonPixels(bar) == finish;
    }));

    ClickTool(bar, TextTool);
    WaitForPicker(bar.X, bar.Y - 5 - PickerHeight);
    // The canvas covers the region's frame.
    ASSERT_TRUE(WaitFor([&] {
        return (GrabScreen().pixel(SW / 2, 0) | 0xFF000000u) ==
               (desktop.pixel(SW / 2, 0) | 0xFF000000u);
    }));
    EXPECT_TRUE(WaitFor([&] { return FinishButtonPixels(bar) == finish; }))
        << "the canvas covers the finish button";

    // A text box opened over the bar's top edge lies under the bar, over the canvas.
    const Point text{bar.X + 257, bar.Y - 12}; // right of the picker
    ClickAt(text);
    ASSERT_TRUE(WaitFor([] { return WindowGeometry("inputtext").has_value(); }));
    desk->Type("W", 50);
    EXPECT_TRUE(WaitFor([&] {
        return FinishButtonPixels(bar) == finish &&
               AnyPixelIs(GrabScreen(), text.X, text.Y, text.X + 30, bar.Y, Red);
    })) << "the text box is not between the bar and the canvas";

    // Drawing on the canvas, which a window manager raises on each press, leaves the bars
    // on top.
    ClickTool(bar, RectangleTool);
    Drag({400, 200}, {500, 300});
    ASSERT_TRUE(ShowsColour(440, 198, 460, 203, Red));
    EXPECT_TRUE(WaitFor([&] { return FinishButtonPixels(bar) == finish; }))
        << "the canvas came over the finish button";
    ClickTool(bar, FinishButton);
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    EXPECT_EQ(desk->PastedImage().size(), QSize(SW - 1, SH - 1));
}

const auto WindowManagerName = [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "Openbox" : "None";
};
INSTANTIATE_TEST_SUITE_P(WindowManagers, BarsTest, testing::Bool(), WindowManagerName);
INSTANTIATE_TEST_SUITE_P(WindowManagers, BarsInWorkAreaTest, testing::Bool(), WindowManagerName);
