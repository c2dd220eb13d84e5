// The capture toolbar placed under each finished region, and an open picker with it; the
// hand-over of the region to the annotation canvas.

#include "OverlayFixture.h"
#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/colortool.h"
#include "editor/textinput.h"

#include <algorithm>
#include <string>

namespace {

constexpr int TW = 301, TH = 29; // the toolbar's size
constexpr int PH = 39;           // the picker's height

TPoint PlaceOf(const TForm* form) {
    return {form->Left(), form->Top()};
}

class OverlayHandOverTest : public OverlayTest {};

} // namespace

TEST_F(OverlayHandOverTest, Toolbar_RightAlignedFiveBelow_KeptInsideTheWorkArea) {
    const struct {
        const char* Name;
        TRect Region;
        TPoint Toolbar;
    } cases[] = {
        {"under the right end", {100, 100, 500, 300}, {500 - TW, 305}},
        {"past the right edge", {500, 100, 700, 200}, {SW - TW, 205}},
        {"near the bottom", {100, 300, 500, 460}, {500 - TW, SH - TH}},
        {"narrow near the left edge", {10, 50, 110, 150}, {0, 155}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Open();
        Drag(c.Region.Left, c.Region.Top, c.Region.Right, c.Region.Bottom);
        ASSERT_NE(frmcapturetool, nullptr);
        EXPECT_TRUE(frmcapturetool->Showing());
        EXPECT_EQ(PlaceOf(frmcapturetool), c.Toolbar);
        delete overlay.data();
        EXPECT_EQ(frmcapturetool, nullptr);
    }
}

// Work areas (left, top, right, bottom) that panels leave of the fixture's 640 x 480 screen.
constexpr TRect BottomPanel{0, 0, 640, 440};
constexpr TRect LeftPanel{40, 0, 640, 480};

struct PlacementCase {
    const char* Name;
    TRect WorkArea;
    TRect Region;
    TPoint Toolbar;
    TPoint Picker; // once the first tool is chosen
};

// Right at each limit and one pixel past it.
const PlacementCase PlacementCases[] = {
    // The region's bottom where toolbar, gap and region just fit above the work area's bottom,
    // and one pixel lower: the toolbar then sits on the bottom, over the region.
    {"toolbar just fits below",
     BottomPanel,
     {100, 300, 500, 406},
     {500 - TW, 411},
     {199, 411 - 5 - PH}},
    {"toolbar one past", BottomPanel, {100, 300, 500, 407}, {500 - TW, 411}, {199, 411 - 5 - PH}},
    // The picker just fits below the toolbar, and one pixel lower goes above it.
    {"picker just fits below", BottomPanel, {100, 300, 500, 362}, {199, 367}, {199, 401}},
    {"picker one past", BottomPanel, {100, 300, 500, 363}, {199, 368}, {199, 368 - 5 - PH}},
    // The toolbar's left edge on the work area's left edge, and one pixel further left.
    {"left edge reached", LeftPanel, {60, 100, 341, 200}, {40, 205}, {40, 239}},
    {"left edge one past", LeftPanel, {60, 100, 340, 200}, {40, 205}, {40, 239}},
    {"narrow region at the left", LeftPanel, {45, 100, 95, 200}, {40, 205}, {40, 239}},
};

class ToolbarPlacement : public OverlayTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(ToolbarPlacement, BarsInsideTheWorkArea_PickerAboveTheToolbarWhereBelowPassesTheBottom) {
    const PlacementCase& c = GetParam();
    memoryDesktop->SetWorkArea(c.WorkArea);
    Open();
    Drag(c.Region.Left, c.Region.Top, c.Region.Right, c.Region.Bottom);
    ASSERT_NE(frmcapturetool, nullptr);
    EXPECT_EQ(PlaceOf(frmcapturetool), c.Toolbar);
    frmcapturetool->pngbutton1Click(frmcapturetool->pngbutton1);
    ASSERT_NE(frmcolortool, nullptr);
    ASSERT_TRUE(frmcolortool->Showing());
    EXPECT_EQ(PlaceOf(frmcolortool), c.Picker);
    EXPECT_LE(frmcolortool->Top() + frmcolortool->ClientHeight(), c.WorkArea.Bottom);
}

INSTANTIATE_TEST_SUITE_P(AtTheLimits, ToolbarPlacement, testing::ValuesIn(PlacementCases),
                         [](const auto& info) {
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(OverlayHandOverTest, RegionMovedToTheBottom_OpenPickerGoesAboveTheToolbar) {
    memoryDesktop->SetWorkArea(BottomPanel);
    Open();
    Drag(100, 100, 400, 200);
    frmcapturetool->pngbutton1Click(frmcapturetool->pngbutton1);
    ASSERT_TRUE(frmcolortool->Showing());
    // Unfrozen again by the active tool's button, then moved down near the bottom.
    frmcapturetool->pngbutton1Click(frmcapturetool->pngbutton1);
    frmcolortool->show();
    Drag(150, 150, 150, 380); // the region now spans 100, 330 to 400, 430
    EXPECT_EQ(PlaceOf(frmcapturetool), (TPoint{400 - TW, 440 - TH}));
    EXPECT_EQ(PlaceOf(frmcolortool), (TPoint{400 - TW, 440 - TH - 5 - PH}));
}

TEST_F(OverlayHandOverTest, RegionMoved_ToolbarFollows_OpenPickerFiveBelowIt) {
    Open();
    Drag(100, 100, 300, 200);
    frmcolortool = CreateForm<Tfrmcolortool>(overlay.data());
    frmcolortool->show();
    Drag(150, 150, 250, 180); // inside the region: moves it by (100, 30)
    EXPECT_EQ(overlay->FSnapRect->BoundsRect(), (TRect{200, 130, 400, 230}));
    EXPECT_EQ(PlaceOf(frmcapturetool), (TPoint{400 - TW, 235}));
    EXPECT_EQ(PlaceOf(frmcolortool), (TPoint{400 - TW, 235 + TH + 5}));
}

// The hand-over as any caller meets it: the canvas over the region, holding the region's
// pixels as its working image and its first undo image, every bitmap of the region's size,
// the toolbar's tool passed on and the region frozen; a second hand-over changes nothing.
TEST_F(OverlayHandOverTest, HandOver_CanvasOverTheRegionWithItsPixelsAndTool_RegionFrozen) {
    Open();
    Drag(100, 80, 260, 200);
    ASSERT_NE(frmcapturetool, nullptr);
    frmcapturetool->curEditKind = EkArrow;

    overlay->PrepareEditScreenCapture();

    ASSERT_NE(frmeditbmp, nullptr);
    ASSERT_NE(frmtextinput, nullptr);
    EXPECT_TRUE(frmeditbmp->Showing());
    EXPECT_FALSE(frmtextinput->Showing());
    EXPECT_EQ(PlaceOf(frmeditbmp), (TPoint{100, 80}));
    EXPECT_EQ(frmeditbmp->Width(), 160);
    EXPECT_EQ(frmeditbmp->Height(), 120);
    EXPECT_EQ(frmeditbmp->CurEditKind, EkArrow);
    EXPECT_TRUE(overlay->FSnapRect->BmpEditing());
    for (const TBitmap* bitmap :
         {&frmeditbmp->oldbmp, &frmeditbmp->copybmp0, &frmeditbmp->copybmp1, &frmeditbmp->copybmp2,
          &frmeditbmp->copybmp3, &frmeditbmp->copybmp4, &frmeditbmp->Tembmp})
        EXPECT_EQ(bitmap->Image().size(), QSize(160, 120));
    const QImage region = desktop.copy(100, 80, 160, 120);
    EXPECT_EQ(frmeditbmp->oldbmp.Image().convertToFormat(QImage::Format_RGB32), region);
    EXPECT_EQ(frmeditbmp->copybmp0.Image().convertToFormat(QImage::Format_RGB32), region);

    Tfrmeditbmp* canvas = frmeditbmp;
    Tfrmtextinput* box = frmtextinput;
    frmcapturetool->curEditKind = EkText;
    overlay->PrepareEditScreenCapture();
    EXPECT_EQ(frmeditbmp, canvas);
    EXPECT_EQ(frmtextinput, box);
    EXPECT_EQ(frmeditbmp->CurEditKind, EkArrow);
}
