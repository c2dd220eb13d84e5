// The capture toolbar placed under each finished region, and an open picker with it.

#include "OverlayFixture.h"
#include "editor/capturetool.h"
#include "editor/colortool.h"

namespace {

constexpr int TW = 301, TH = 29; // the toolbar's size

TPoint PlaceOf(const TForm* form) {
    return {form->Left(), form->Top()};
}

class OverlayHandOverTest : public OverlayTest {};

} // namespace

TEST_F(OverlayHandOverTest, Toolbar_RightAlignedFiveBelow_KeptInsideTheWorkAreaRightAndBottom) {
    const struct {
        const char* Name;
        TRect Region;
        TPoint Toolbar;
    } cases[] = {
        {"under the right end", {100, 100, 500, 300}, {500 - TW, 305}},
        {"past the right edge", {500, 100, 700, 200}, {SW - TW, 205}},
        {"near the bottom", {100, 300, 500, 460}, {500 - TW, SH - TH}},
        {"narrow near the left edge", {10, 50, 110, 150}, {110 - TW, 155}},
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
