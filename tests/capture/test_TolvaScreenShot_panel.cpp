// The capture under xfwm4 with its compositor and xfce4-panel along the bottom: the overlay
// and its tool forms stay above the panel, and stand where the program puts them, read back
// from the X server and the screen.

#include "tests/capture/KnownDesktop.h"
#include "tests/capture/WantedFrame.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramDesktop.h"
#include "tests/support/TestWindows.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

constexpr int SW = 1280;
constexpr int SH = 800;
constexpr int WorkBottom = SH - 27;
constexpr int ToolbarWidth = 301;
constexpr int ToolbarHeight = 29;
const Point RectangleTool{15, 14}, FinishButton{267, 14};
const QRgb Red = qRgb(255, 0, 0);

} // namespace

class PanelTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        desk = ProgramDesktop::Start({SW, SH});
        desk->StartPanelSession();
    }
    static void TearDownTestSuite() { desk.reset(); }

    void SetUp() override {
        desktop = KnownDesktop(SW, SH);
        desk->ShowPicture(desktop);
        desk->MoveTo(100, 100);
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
        ClickAt({bar.X + RectangleTool.X, bar.Y + RectangleTool.Y});
        WaitForWindow("frmcolortool");
        // The canvas comes after the picker, over the region's frame: drawing before it shows
        // would reach the overlay. A canvas off its place shows other rows there.
        const Point frame{500, 300};
        EXPECT_TRUE(WaitFor([&] {
            return (desk->Screenshot().pixel(frame.X, frame.Y) | 0xFF000000u) ==
                   (desktop.pixel(frame.X, frame.Y) | 0xFF000000u);
        })) << "the canvas does not cover the region's frame where the region is";
        return bar;
    }

    static std::unique_ptr<ProgramDesktop> desk;
    QImage desktop;
    std::unique_ptr<ChildProcess> program;
};

std::unique_ptr<ProgramDesktop> PanelTest::desk;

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
