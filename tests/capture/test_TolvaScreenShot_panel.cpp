// The capture under xfwm4 with its compositor and xfce4-panel along the bottom: the overlay
// and its tool forms stay above the panel, and stand where the program puts them, read back
// from the X server and the screen; a GTK 3 window with a header bar and a shadow margin is
// taken as it shows.

#include "tests/capture/KnownDesktop.h"
#include "tests/capture/WantedFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestWindows.h"

#include <QPoint>
#include <QSize>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

constexpr int SW = 1280;
constexpr int SH = 800;
constexpr int WorkBottom = SH - 27;
constexpr int ToolbarWidth = 301;
constexpr int ToolbarHeight = 29;
const Point RectangleTool{15, 14}, TextTool{121, 14}, FinishButton{267, 14};
const QRgb Red = qRgb(255, 0, 0);
// Top right, clear of the regions the cases drag out and of the pointer at the start.
const QPoint HeaderBarWindowAt{900, 40};
const QSize HeaderBarWindowContent{300, 200};
const QRgb HeaderBarWindowColour = qRgb(0x3C, 0x8C, 0x5A);

TRect RectOf(const DesktopWindow& w) {
    return {w.X, w.Y, w.X + w.Width, w.Y + w.Height};
}

} // namespace

class PanelTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        desk = ProgramDesktop::Start({SW, SH});
        desk->StartPanelSession();
        headerBarWindow = desk->StartHeaderBarWindow("TolvaHeaderBar", HeaderBarWindowAt,
                                                     HeaderBarWindowContent, HeaderBarWindowColour);
    }
    static void TearDownTestSuite() {
        headerBarWindow.reset();
        desk.reset();
    }

    void SetUp() override {
        desktop = KnownDesktop(SW, SH);
        desk->ShowPicture(desktop);
        desk->MoveTo(100, 100);
        const DesktopWindow window = WaitForWindow("TolvaHeaderBar");
        // Shown once its content has its own colour, unmixed: the compositor fades windows in.
        ASSERT_TRUE(WaitFor([&] {
            const std::optional<DesktopWindow> shown = desk->ShownFrame(window.Id);
            return shown && (desk->Screenshot().pixel(shown->X + shown->Width / 2,
                                                      shown->Y + shown->Height - 10) |
                             0xFF000000u) == HeaderBarWindowColour;
        })) << headerBarWindow->ErrorOutput();
        before = SettledScreen();
        program = desk->StartProgram();
        ASSERT_TRUE(WaitFor([&] { return desk->FindWindow("CopyScreen").has_value(); }))
            << program->ErrorOutput();
        ASSERT_TRUE(WaitFor([&] {
            return (desk->Screenshot().pixel(SW - 10, 10) | 0xFF000000u) ==
                   Veiled(desktop.pixel(SW - 10, 10));
        })) << program->ErrorOutput();
    }
    void TearDown() override {
        desk->TakeClipboard();
        if (program)
            program->WaitExit(10000);
    }

    // The screen once two reads in a row agree: no window fading, nothing redrawing.
    static QImage SettledScreen() {
        QImage screen = desk->Screenshot();
        EXPECT_TRUE(WaitFor([&] {
            const QImage again = desk->Screenshot();
            const bool same = again == screen;
            screen = again;
            return same;
        }));
        return screen;
    }

    static void Drag(Point from, Point to) { desk->Drag(from.X, from.Y, to.X, to.Y); }
    static void ClickAt(Point p) { desk->ClickAt(p.X, p.Y); }

    static DesktopWindow WaitForWindow(const char* title) {
        std::optional<DesktopWindow> window;
        EXPECT_TRUE(WaitFor([&] { return (window = desk->FindWindow(title)).has_value(); }))
            << title;
        return window.value_or(DesktopWindow{});
    }

    // Whether each of the program's windows stands above every dock.
    static bool AbovePanels(const std::vector<const char*>& titles) {
        const std::vector<unsigned long> docks = desk->DockWindows();
        if (docks.empty())
            return false;
        for (const char* title : titles) {
            const std::optional<DesktopWindow> window = desk->FindWindow(title);
            if (!window)
                return false;
            for (const unsigned long dock : docks)
                if (desk->StackingPlace(window->Id) <= desk->StackingPlace(dock))
                    return false;
        }
        return true;
    }

    // Drags out a region reaching below the work area and picks the rectangle tool: the
    // toolbar sits on the work area's bottom, the picker above it.
    DesktopWindow RegionBelowTheWorkArea() {
        Drag({300, 300}, {700, 790});
        const DesktopWindow bar = WaitForWindow("frmscreentoolbar");
        EXPECT_EQ(bar.X, 700 - ToolbarWidth);
        EXPECT_EQ(bar.Y, WorkBottom - ToolbarHeight);
        EXPECT_TRUE(AbovePanels({"CopyScreen", "frmscreentoolbar"}))
            << "a panel stands over the overlay once the region is chosen";
        PickTool(bar, RectangleTool, {500, 300});
        return bar;
    }

    // Picks a tool on the bar and waits for the canvas over the region's frame (at a point of
    // its top edge): drawing before it shows would reach the overlay. A canvas off its place
    // shows other rows there.
    void PickTool(const DesktopWindow& bar, Point tool, Point frame) {
        ClickAt({bar.X + tool.X, bar.Y + tool.Y});
        WaitForWindow("frmcolortool");
        EXPECT_TRUE(WaitFor([&] {
            return (desk->Screenshot().pixel(frame.X, frame.Y) | 0xFF000000u) ==
                   (desktop.pixel(frame.X, frame.Y) | 0xFF000000u);
        })) << "the canvas does not cover the region's frame where the region is";
    }

    static std::unique_ptr<ProgramDesktop> desk;
    static std::unique_ptr<ChildProcess> headerBarWindow;
    QImage desktop;
    QImage before; // the screen just before the start
    std::unique_ptr<ChildProcess> program;
};

std::unique_ptr<ProgramDesktop> PanelTest::desk;
std::unique_ptr<ChildProcess> PanelTest::headerBarWindow;

TEST_F(PanelTest, RegionChosenAndToolPicked_OverlayAndFormsStayAboveThePanel) {
    RegionBelowTheWorkArea();
    EXPECT_TRUE(WaitFor([] {
        return AbovePanels({"CopyScreen", "frmscreentoolbar", "frmcolortool"});
    })) << "a panel stands over the overlay or a bar once a tool is picked";
    desk->Keys("Escape");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
}

TEST_F(PanelTest, RegionBelowTheWorkArea_CanvasStandsOnTheRegion_FinishButtonWorks) {
    const DesktopWindow bar = RegionBelowTheWorkArea();
    // The canvas shows the region's own pixels where the region is, not ones 17 rows lower.
    for (const Point p : {Point{650, 500}, Point{690, 700}})
        EXPECT_TRUE(WaitFor([&] {
            return (desk->Screenshot().pixel(p.X, p.Y) | 0xFF000000u) ==
                   (desktop.pixel(p.X, p.Y) | 0xFF000000u);
        })) << p.X
            << "," << p.Y;
    // A rectangle drawn at region (20, 20) lands there in the picture.
    Drag({320, 320}, {420, 380});
    ASSERT_TRUE(WaitFor([] { return AnyPixelIs(desk->Screenshot(), 360, 318, 380, 323, Red); }));
    // The finish button is above the canvas: clicking it finishes.
    ClickAt({bar.X + FinishButton.X, bar.Y + FinishButton.Y});
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    const QImage pasted = desk->PastedImage();
    ASSERT_EQ(pasted.size(), QSize(400, 490));
    EXPECT_TRUE(AnyPixelIs(pasted, 60, 18, 80, 23, Red));
    EXPECT_FALSE(AnyPixelIs(pasted, 60, 30, 80, 45, Red));
}

// The text box takes the keyboard from the overlay: the overlay, its bars and the box stay
// above the panel, and the panel's edge still shows the frozen, veiled picture.
TEST_F(PanelTest, TextBoxOpenAndFocused_OverlayAndFormsStayAboveThePanel) {
    Drag({300, 300}, {700, 600});
    const DesktopWindow bar = WaitForWindow("frmscreentoolbar");
    PickTool(bar, TextTool, {500, 300});
    ClickAt({350, 350});
    WaitForWindow("inputtext");
    desk->Type("W", 50);
    // The letter drawn in the text's colour: the box has had the keys.
    ASSERT_TRUE(WaitFor([] { return AnyPixelIs(desk->Screenshot(), 345, 340, 400, 380, Red); }))
        << program->ErrorOutput();
    EXPECT_TRUE(AbovePanels({"CopyScreen", "frmscreentoolbar", "frmcolortool", "inputtext"}))
        << "a panel stands over the overlay while the text box has the keyboard";
    const QImage screen = desk->Screenshot();
    Wanted panelEdge(before);
    panelEdge.Skip({0, 0, SW, WorkBottom});
    Differences d = Compare(screen, panelEdge);
    EXPECT_EQ(d.Count, 0) << "the live panel shows over the overlay: " << d;
    desk->Keys("Escape");
    desk->Keys("Escape");
    EXPECT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
}

// A GTK 3 window draws its title bar and a shadow margin itself: hovering its header bar
// shows the window undimmed exactly as far as it shows, a click takes it, and finishing
// pastes exactly those pixels.
TEST_F(PanelTest, HeaderBarWindowClicked_TakesExactlyWhatShowsWithoutTheShadow) {
    const DesktopWindow window = WaitForWindow("TolvaHeaderBar");
    const std::optional<DesktopWindow> shown = desk->ShownFrame(window.Id);
    ASSERT_TRUE(shown.has_value());
    const TRect visible = RectOf(*shown);
    const Point headerBar{visible.Left + 40, visible.Top + 20}; // clear of title and buttons
    desk->MoveTo(headerBar.X, headerBar.Y);
    Wanted hovering(before);
    hovering.Undimmed(visible);
    // The magnifier beside the pointer, its text running past the box.
    hovering.Skip({headerBar.X, headerBar.Y, headerBar.X + 180, headerBar.Y + 160});
    hovering.Skip({0, 0, 2, 2}); // the empty region's handle squares
    Differences d;
    EXPECT_TRUE(WaitFor([&] { return (d = Compare(desk->Screenshot(), hovering)).Count == 0; }))
        << "hovering the header bar: " << d;

    desk->Click();
    WaitForWindow("frmscreentoolbar");
    desk->MoveTo(visible.Left + shown->Width / 2, visible.Top + shown->Height / 2);
    desk->Click(1, 2, 100);
    ASSERT_EQ(program->WaitExit(10000), 0) << program->ErrorOutput();
    const QImage pasted = desk->PastedImage();
    const QImage expected = before.copy(visible.Left, visible.Top, shown->Width, shown->Height);
    ASSERT_EQ(pasted.size(), expected.size());
    EXPECT_EQ(DifferingPixels(pasted, expected), 0);
}
