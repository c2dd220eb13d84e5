// The selection rectangle's state machine, handles and events, driven by mouse messages.

#include "tests/selection/SnapRectFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Drives a selection rectangle with mouse messages and checks its state, bounds, corners, hit
// test, cursor and raised events. The state starts empty and BeginSnap makes it PeEdit; a press
// then gives Editing, a release okEdit, and a further press and release pass through ReEditing
// back to okEdit. A press uses the hit test left by the last pointer move over a finished region,
// so most drags here send a move to the grab point first. The fixture's Make has to come before
// any message, and MakeRegion clears the events recorded so far, so tests compare only what
// follows it.
const TShapeEditStat None{};
const TShapeEditStat Pe{PeEdit};
const TShapeEditStat Ed{Editing};
const TShapeEditStat Ok{okEdit};
const TShapeEditStat Re{ReEditing};

// Ways into each state; the region, once made, is (100, 100) - (300, 250).
enum class From { Nothing, PeEdit, Editing, okEdit, ReEditing };

// One message sent in one starting state, with the state it must lead to and the events it must
// raise, in order.
struct TransitionCase {
    const char* Name;
    From Start;
    Input Action;
    TShapeEditStat To;
    std::vector<std::string> Events;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const TransitionCase& c) {
    return os << c.Name;
}

class Transition : public SnapRectTest, public testing::WithParamInterface<TransitionCase> {
protected:
    // Reaches each state by real messages rather than by setting it, so the region, hit test and
    // pointer agree with the state.
    void Enter(From start) {
        Make();
        // Before BeginSnap the state set is empty, which is a starting point of its own.
        if (start == From::Nothing)
            return;
        Snap->BeginSnap();
        // No release is sent: the button stays held, which keeps the control in Editing.
        if (start == From::Editing)
            Send({Move(100, 100), Down(100, 100), Move(300, 250)});
        if (start == From::okEdit || start == From::ReEditing)
            MakeRegion(100, 100, 300, 250);
        // The move puts the hit test on the body before the press, which then starts a re-edit of
        // the finished region.
        if (start == From::ReEditing)
            Send({Move(200, 200), Down(200, 200)});
        // Drops whatever the setup raised, so the test sees only the events of its own action.
        Events.clear();
    }
};

TEST_P(Transition, ReachesStateAndRaisesEvents) {
    const TransitionCase& c = GetParam();
    Enter(c.Start);

    Send(c.Action);

    EXPECT_EQ(Snap->EditStat, c.To);
    EXPECT_EQ(EventNames(), c.Events);
    // The pointer position is taken from every message in the table, even those that change no
    // state and raise nothing.
    EXPECT_EQ(Snap->CurMousePt(), (TPoint{c.Action.X, c.Action.Y}));
}

// A cancelling right press raises onCancel but leaves the state as it was. Over a finished region
// the same press depends on its position: (150, 150) lies inside and opens the menu, (50, 50) lies
// outside and restarts. The names become test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Transition,
    testing::Values(
        TransitionCase{
            "Nothing_RightPress_Cancels", From::Nothing, RightDown(5, 5), None, {"onCancel"}},
        TransitionCase{"Nothing_LeftPress_Ignored", From::Nothing, Down(5, 5), None, {}},
        TransitionCase{"Nothing_Move_Ignored", From::Nothing, Move(5, 5), None, {}},
        TransitionCase{"Nothing_DoubleClick_Ignored", From::Nothing, DblClk(5, 5), None, {}},
        TransitionCase{"PeEdit_Move_Stays", From::PeEdit, Move(5, 5), Pe, {}},
        TransitionCase{"PeEdit_LeftPress_Edits", From::PeEdit, Down(5, 5), Ed, {}},
        TransitionCase{
            "PeEdit_RightPress_Cancels", From::PeEdit, RightDown(5, 5), Pe, {"onCancel"}},
        TransitionCase{"PeEdit_Release_Ignored", From::PeEdit, Up(5, 5), Pe, {}},
        TransitionCase{"PeEdit_DoubleClick_Ignored", From::PeEdit, DblClk(5, 5), Pe, {}},
        TransitionCase{"Editing_Move_Stays", From::Editing, Move(310, 260), Ed, {}},
        TransitionCase{
            "Editing_Release_Finishes", From::Editing, Up(300, 250), Ok, {"OnLeftMouseUp"}},
        TransitionCase{
            "Editing_RightPress_Cancels", From::Editing, RightDown(300, 250), Ed, {"onCancel"}},
        TransitionCase{"Editing_LeftPress_Ignored", From::Editing, Down(300, 250), Ed, {}},
        TransitionCase{"okEdit_Move_Stays", From::okEdit, Move(150, 150), Ok, {}},
        TransitionCase{"okEdit_LeftPress_ReEdits", From::okEdit, Down(150, 150), Re, {}},
        TransitionCase{
            "okEdit_DoubleClick_Confirms", From::okEdit, DblClk(150, 150), Ok, {"onSnapOK"}},
        TransitionCase{"okEdit_RightPressInside_Menu",
                       From::okEdit,
                       RightDown(150, 150),
                       Ok,
                       {"OnRightMouseDown"}},
        TransitionCase{"okEdit_RightPressOutside_Restarts",
                       From::okEdit,
                       RightDown(50, 50),
                       Pe,
                       {"SnapAgain"}},
        TransitionCase{"okEdit_Release_Ignored", From::okEdit, Up(150, 150), Ok, {}},
        TransitionCase{"okEdit_OtherMessage_Ignored", From::okEdit, {WM_RBUTTONUP, 50, 50}, Ok, {}},
        TransitionCase{"ReEditing_Move_Stays", From::ReEditing, Move(210, 210), Re, {}},
        TransitionCase{
            "ReEditing_Release_Finishes", From::ReEditing, Up(210, 210), Ok, {"OnLeftMouseUp"}},
        TransitionCase{
            "ReEditing_RightPress_Cancels", From::ReEditing, RightDown(210, 210), Re, {"onCancel"}},
        TransitionCase{"ReEditing_DoubleClick_Ignored", From::ReEditing, DblClk(210, 210), Re, {}}),
    [](const testing::TestParamInfo<TransitionCase>& info) { return info.param.Name; });

TEST_F(SnapRectTest, Construct_LeavesEverythingEmpty) {
    Make();

    EXPECT_TRUE(Snap->EditStat.Empty());
    EXPECT_EQ(Snap->NCHitTest, 0);
    EXPECT_EQ(Snap->TopLeft, (TPoint{0, 0}));
    EXPECT_FALSE(Snap->BmpEditing());
    EXPECT_FALSE(Snap->CaptureHandleRect());
    EXPECT_FALSE(Snap->SizeChanging());
}

TEST_F(SnapRectTest, BeginSnap_ResetsRegionSnapAndCursorButKeepsHitTest) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);
    Send(Move(300, 250)); // bottom-right handle
    Snap->SetBmpEditing(true);
    // Sets a cursor other than the default, so the check below can tell that BeginSnap put it
    // back.
    Screen->SetCursor(crCross);

    Snap->BeginSnap();

    EXPECT_EQ(Snap->EditStat, Pe);
    EXPECT_EQ(Snap->BoundsRect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(Snap->TopLeft, (TPoint{0, 0}));
    EXPECT_EQ(Snap->BottomRight, (TPoint{0, 0}));
    EXPECT_FALSE(Snap->BmpEditing());
    EXPECT_EQ(Screen->Cursor(), crDefault);
    // The index of the bottom-right handle survives the restart.
    // PressWithoutMove_UsesHitTestFromBefore shows what that leads to.
    EXPECT_EQ(Snap->NCHitTest, 5);
}

// The first press and release draw the region, the second pair re-edits it; both drags count as
// changing the size. One value is recorded after each of the eight messages.
TEST_F(SnapRectTest, SizeChanging_OnlyWhileAButtonIsHeld) {
    MakeSnapping();
    std::vector<bool> seen;
    for (const Input& input : {Move(10, 10), Down(10, 10), Move(50, 40), Up(50, 40), Move(30, 30),
                               Down(30, 30), Move(35, 35), Up(35, 35)}) {
        Send(input);
        seen.push_back(Snap->SizeChanging());
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false, false, true, true, false}));
}

TEST_F(SnapRectTest, Pointer_ReadAsSigned16BitValues) {
    MakeSnapping();

    // Each coordinate travels as 16 bits of LParam. Read as unsigned, -5 would come back as 65531;
    // -32768 is the lowest value that fits.
    Send(Move(-5, -32768));

    EXPECT_EQ(Snap->CurMousePt(), (TPoint{-5, -32768}));
}

TEST_F(SnapRectTest, DragUpAndLeft_BoundsNormalisedDuringDragAndCornersAfterRelease) {
    MakeSnapping();
    Send({Move(300, 250), Down(300, 250), Move(100, 120)});

    EXPECT_EQ(Snap->BoundsRect(), Rect(100, 120, 300, 250));
    // While dragging, TopLeft keeps the press point even though it is now the lower right corner.
    // Only BoundsRect puts the edges in order, and the release then swaps the stored corners.
    EXPECT_EQ(Snap->TopLeft, (TPoint{300, 250}));

    Send(Up(100, 120));

    EXPECT_EQ(Snap->TopLeft, (TPoint{100, 120}));
    EXPECT_EQ(Snap->BottomRight, (TPoint{300, 250}));
    EXPECT_EQ(Snap->BoundsRect(), Rect(100, 120, 300, 250));
    EXPECT_THAT(EventNames(), ElementsAre("OnLeftMouseUp"));
}

// Even a click without a drag finishes the region and reports the release, so handlers must expect
// zero width and height.
TEST_F(SnapRectTest, PressAndReleaseInPlace_WithoutWindow_GivesEmptyFinishedRegion) {
    MakeSnapping();

    Send({Move(40, 40), Down(40, 40), Up(40, 40)});

    EXPECT_EQ(Snap->EditStat, Ok);
    EXPECT_EQ(Snap->Width(), 0);
    EXPECT_EQ(Snap->Height(), 0);
    EXPECT_EQ(Snap->TopLeft, Snap->BottomRight);
    EXPECT_THAT(EventNames(), ElementsAre("OnLeftMouseUp"));
}

TEST_F(SnapRectTest, Handles_CentredOnCornersAndHalvesTruncated) {
    MakeSnapping();
    MakeRegion(10, 20, 21, 33); // 11 x 13

    // Index 0 is the body; 1 to 8 run clockwise from the top-left corner. The middles are 10 + 11
    // / 2 = 15 and 20 + 13 / 2 = 26, with the halves cut off.
    const std::array<TRect, 9> expected = {
        Rect(10, 20, 21, 33),                                         // body
        CtrlRectAt(10, 20),   CtrlRectAt(15, 20), CtrlRectAt(21, 20), // top
        CtrlRectAt(21, 26),   CtrlRectAt(21, 33), CtrlRectAt(15, 33), // right, bottom
        CtrlRectAt(10, 33),   CtrlRectAt(10, 26)};                    // left
    EXPECT_EQ(Snap->CtrlRectList(), expected);
    // A handle reaches 2 pixels to each side of its centre.
    EXPECT_EQ(CtrlRectAt(15, 20), Rect(13, 18, 17, 22));
}

// Expected is an index into CtrlRectList, with 0 for the body and -1 for a pointer over nothing.
struct HitCase {
    TPoint Pointer;
    int Expected;
    TCursor Cursor;
};

TEST_F(SnapRectTest, HitTest_HandleBeatsBodyAndSetsItsCursor) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250); // centres at x 100/200/300, y 100/175/250
    // Left and top edges belong to a handle, right and bottom edges do not: around 100 it covers
    // 98 to 101, so 98 hits while 97 misses, and around 300 the pointer at 301 hits while 302
    // misses. (101, 101) lies in both body and handle 1, and the handle wins; (102, 102) is past
    // the handle and falls to the body.
    const HitCase cases[] = {
        {{50, 50}, -1, crDefault},   {{150, 150}, 0, crSizeAll},  {{101, 101}, 1, crSizeNWSE},
        {{98, 98}, 1, crSizeNWSE},   {{97, 98}, -1, crDefault},   {{200, 100}, 2, crSizeNS},
        {{299, 101}, 3, crSizeNESW}, {{301, 175}, 4, crSizeWE},   {{301, 251}, 5, crSizeNWSE},
        {{302, 251}, -1, crDefault}, {{200, 249}, 6, crSizeNS},   {{100, 250}, 7, crSizeNESW},
        {{101, 176}, 8, crSizeWE},   {{299, 249}, 5, crSizeNWSE}, {{102, 102}, 0, crSizeAll}};
    for (const HitCase& c : cases) {
        Send(Move(c.Pointer.X, c.Pointer.Y));
        EXPECT_EQ(Snap->NCHitTest, c.Expected) << c.Pointer.X << "," << c.Pointer.Y;
        EXPECT_EQ(Snap->Cursor(), c.Cursor) << c.Pointer.X << "," << c.Pointer.Y;
    }
}

struct DragCase {
    const char* Part;
    TPoint Grab;  // where the press lands: on the part
    TPoint To;    // where the pointer goes
    TRect Bounds; // bounds after the move
};

// Each part of the region (100, 100) - (300, 250), grabbed and dragged by (+7, +5).
TEST_F(SnapRectTest, Drag_EachPartMovesItsEdges) {
    // The grabs are one pixel off the edges, which shows two ways of moving. Body, top-right and
    // bottom-left shift by the displacement: 300 + 7 = 307 and 100 + 5 = 105 for top-right. The
    // other parts put their edges at the pointer: top-left, grabbed at 101, ends at 108 and not at
    // 107.
    const DragCase cases[] = {{"body", {150, 150}, {157, 155}, Rect(107, 105, 307, 255)},
                              {"top-left", {101, 101}, {108, 106}, Rect(108, 106, 300, 250)},
                              {"top", {200, 101}, {207, 106}, Rect(100, 106, 300, 250)},
                              {"top-right", {299, 101}, {306, 106}, Rect(100, 105, 307, 250)},
                              {"right", {299, 176}, {306, 181}, Rect(100, 100, 306, 250)},
                              {"bottom-right", {299, 249}, {306, 254}, Rect(100, 100, 306, 254)},
                              {"bottom", {200, 249}, {207, 254}, Rect(100, 100, 300, 254)},
                              {"bottom-left", {101, 249}, {108, 254}, Rect(107, 100, 300, 255)},
                              {"left", {101, 176}, {108, 181}, Rect(108, 100, 300, 250)},
                              {"nothing", {20, 20}, {27, 25}, Rect(100, 100, 300, 250)}};
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.Part);
        MakeSnapping();
        MakeRegion(100, 100, 300, 250);

        Send({Move(c.Grab.X, c.Grab.Y), Down(c.Grab.X, c.Grab.Y), Move(c.To.X, c.To.Y)});
        // Checked before and after the release, which must finish the drag without moving anything
        // further.
        EXPECT_EQ(Snap->BoundsRect(), c.Bounds);
        Send(Up(c.To.X, c.To.Y));

        EXPECT_EQ(Snap->BoundsRect(), c.Bounds);
        EXPECT_EQ(Snap->TopLeft, (TPoint{c.Bounds.Left, c.Bounds.Top}));
        EXPECT_EQ(Snap->BottomRight, (TPoint{c.Bounds.Right, c.Bounds.Bottom}));
        EXPECT_THAT(EventNames(), ElementsAre("OnLeftMouseUp"));
    }
}

TEST_F(SnapRectTest, DragInSeveralMoves_EdgesFollowThePointerWithoutOvershoot) {
    // Grabbed exactly on the edges it moves, a part's edges stay under the pointer at every
    // move, out and partly back again.
    const struct {
        const char* Part;
        TPoint Grab;
        bool MovesLeft, MovesTop, MovesRight, MovesBottom;
    } parts[] = {{"body", {150, 150}, true, true, true, true},
                 {"top-left", {100, 100}, true, true, false, false},
                 {"top", {200, 100}, false, true, false, false},
                 {"top-right", {300, 100}, false, true, true, false},
                 {"right", {300, 175}, false, false, true, false},
                 {"bottom-right", {300, 250}, false, false, true, true},
                 {"bottom", {200, 250}, false, false, false, true},
                 {"bottom-left", {100, 250}, true, false, false, true},
                 {"left", {100, 175}, true, false, false, false}};
    // Each entry counts from the grab, not from the entry before. A control that added every one
    // of them in full would end 4 + 11 + 6 = 21 pixels to the right instead of 6.
    const TPoint path[] = {{4, 3}, {11, 9}, {6, 5}}; // displacements from the grab
    for (const auto& part : parts) {
        SCOPED_TRACE(part.Part);
        MakeSnapping();
        MakeRegion(100, 100, 300, 250);
        Send({Move(part.Grab.X, part.Grab.Y), Down(part.Grab.X, part.Grab.Y)});

        // Declared outside the loop so that the check after the release can use the last move's
        // value.
        TRect expected;
        for (const TPoint& d : path) {
            Send(Move(part.Grab.X + d.X, part.Grab.Y + d.Y));
            // A flag counts as 0 or 1 in the product, so edges the part does not move stay where
            // they were.
            expected = Rect(100 + part.MovesLeft * d.X, 100 + part.MovesTop * d.Y,
                            300 + part.MovesRight * d.X, 250 + part.MovesBottom * d.Y);
            EXPECT_EQ(Snap->BoundsRect(), expected) << "after the move by " << d.X << ", " << d.Y;
        }
        Send(Up(part.Grab.X + 6, part.Grab.Y + 5));
        EXPECT_EQ(Snap->BoundsRect(), expected);
    }
}

struct ClampCase {
    const char* Name;
    TPoint To; // from a grab at (150, 150) on the region (100, 100) - (300, 250)
    TRect Bounds;
};

TEST_F(SnapRectTest, BodyMove_StopsAtScreenEdgesWithoutShrinking) {
    // The limit applies to the position, and the size stays 200 x 150. Going to x 20 shifts by
    // -130, which would put the left edge at -30; it stops at 0 and the right edge lands on 200.
    // Going to x 650 shifts by 500 and just touches the screen edge at 800.
    const ClampCase cases[] = {{"left", {20, 150}, Rect(0, 100, 200, 250)},
                               {"top", {150, 10}, Rect(100, 0, 300, 150)},
                               {"right exactly", {650, 150}, Rect(600, 100, 800, 250)},
                               {"right beyond", {900, 150}, Rect(600, 100, 800, 250)},
                               {"bottom beyond", {150, 700}, Rect(100, 450, 300, 600)},
                               {"top-left corner", {-400, -400}, Rect(0, 0, 200, 150)}};
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeSnapping();
        MakeRegion(100, 100, 300, 250);

        Send({Move(150, 150), Down(150, 150), Move(c.To.X, c.To.Y)});

        EXPECT_EQ(Snap->BoundsRect(), c.Bounds);
    }
}

TEST_F(SnapRectTest, BodyMove_FollowsDisplacementAfterClamp) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);

    // The anchor moves with the pointer even when the region stopped at the edge, so
    // coming back moves the region back by the full way.
    Send({Move(150, 150), Down(150, 150), Move(0, 150), Move(30, 150)});

    // The first move would give 100 - 150 = -50 and stops at 0; the next goes 30 to the right,
    // giving 30. Measured from the grab at 150 it would be 100 - 120 = -20, still held at the
    // edge.
    EXPECT_EQ(Snap->BoundsRect(), Rect(30, 100, 230, 250));
}

TEST_F(SnapRectTest, Resize_IsNotClampedToTheScreen) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);

    Send({Move(299, 249), Down(299, 249), Move(900, -20)});

    // The bottom-right corner follows the pointer past the right screen edge and above the top
    // one. As its y of -20 is now above the region's top at 100, the two swap places in the
    // bounds.
    EXPECT_EQ(Snap->BoundsRect(), Rect(100, -20, 900, 100));
}

TEST_F(SnapRectTest, LeftEdgeDraggedPastRight_ShowsCrossedRegionAndSwapsOnRelease) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);
    Send({Move(101, 176), Down(101, 176), Move(350, 180)});

    // The stored left edge is 350 and the right one still 300; the bounds show them in order.
    EXPECT_EQ(Snap->BoundsRect(), Rect(300, 100, 350, 250));
    EXPECT_EQ(Snap->TopLeft.X, 350);

    Send(Move(400, 180)); // the same stored corner keeps following
    EXPECT_EQ(Snap->TopLeft.X, 400);
    EXPECT_EQ(Snap->BottomRight.X, 300);

    Send(Up(400, 180));
    // The release puts the stored corners in order too, so later drags start from a true top-left.
    EXPECT_EQ(Snap->TopLeft, (TPoint{300, 100}));
    EXPECT_EQ(Snap->BottomRight, (TPoint{400, 250}));
    EXPECT_EQ(Snap->BoundsRect(), Rect(300, 100, 400, 250));
}

// With no width or height all eight handles cover the same spot and the body is empty. The last
// handle, index 8, wins, so the drag to (150, 260) moves the left edge to 150 and ignores the
// change in y.
TEST_F(SnapRectTest, ZeroSizeRegion_LeftEdgeHandleWinsAndMovesOnlyTheLeftEdge) {
    MakeSnapping();
    Send({Move(200, 200), Down(200, 200), Move(210, 210), Move(200, 200), Up(200, 200),
          Move(200, 200)});
    EXPECT_EQ(Snap->BoundsRect(), Rect(200, 200, 200, 200));
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(Snap->CtrlRectList()[i], CtrlRectAt(200, 200));
    EXPECT_EQ(Snap->NCHitTest, 8);

    Send({Down(200, 200), Move(150, 260), Up(150, 260)});

    EXPECT_EQ(Snap->BoundsRect(), Rect(150, 200, 200, 200));
}

TEST_F(SnapRectTest, PressWithoutMove_UsesHitTestFromBefore) {
    // Never computed: 0, which moves the whole region.
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);
    // No move came between the release and this press, so the hit test still has its value of 0
    // from construction, and the region shifts by (10, 5).
    Send({Down(120, 120), Move(130, 125)});
    EXPECT_EQ(Snap->BoundsRect(), Rect(110, 105, 310, 255));

    // Found over the bottom-right handle of an earlier region and kept through a restart.
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);
    Send({Move(300, 250), RightDown(10, 10)});
    MakeRegion(50, 50, 80, 80);
    // (60, 60) lies in the middle of the new region, yet the press acts on handle 5: the
    // bottom-right corner jumps to the pointer at (90, 95) and the rest stays.
    Send({Down(60, 60), Move(90, 95)});
    EXPECT_EQ(Snap->BoundsRect(), Rect(50, 50, 90, 95));
}

TEST_F(SnapRectTest, PressAndReleaseAwayFromRegion_ChangesNothingButReports) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);

    // The hit test finds nothing at (500, 400), so the drag moves no edge. The release is reported
    // all the same, and a handler cannot take the event as proof of a change.
    Send({Move(500, 400), Down(500, 400), Move(520, 430), Up(520, 430)});

    EXPECT_EQ(Snap->BoundsRect(), Rect(100, 100, 300, 250));
    EXPECT_EQ(Snap->EditStat, Ok);
    EXPECT_THAT(EventNames(), ElementsAre("OnLeftMouseUp"));
}

// MenuAssigned false removes the menu handler before the press, to check what happens without one.
struct RightPressCase {
    const char* Name;
    TPoint At;
    bool MenuAssigned;
    std::vector<std::string> Events;
    TShapeEditStat Stat;
};

TEST_F(SnapRectTest, RightPress_InsideShowsMenuOtherwiseRestarts) {
    // Only the body decides what is inside. (99, 99) is on the top-left handle but outside the
    // region, so it restarts, and so does x 300, as the right edge is not part of the region. With
    // no menu handler, a press inside restarts too.
    const RightPressCase cases[] = {
        {"body", {150, 150}, true, {"OnRightMouseDown"}, Ok},
        {"inner half of a handle", {101, 101}, true, {"OnRightMouseDown"}, Ok},
        {"outer half of a handle", {99, 99}, true, {"SnapAgain"}, Pe},
        {"right edge is outside", {300, 150}, true, {"SnapAgain"}, Pe},
        {"body, no menu handler", {150, 150}, false, {"SnapAgain"}, Pe}};
    for (const RightPressCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeSnapping();
        MakeRegion(100, 100, 300, 250);
        if (!c.MenuAssigned)
            Snap->OnRightMouseDown = nullptr;

        Send(RightDown(c.At.X, c.At.Y));

        EXPECT_EQ(EventNames(), c.Events);
        EXPECT_EQ(Snap->EditStat, c.Stat);
    }
}

TEST_F(SnapRectTest, SnapAgain_SeesTheRestartedState) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);
    Snap->SetBmpEditing(true);

    Send(RightDown(20, 20));

    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].Name, "SnapAgain");
    // The recorder copies the state inside the handler, so this proves the restart is complete
    // before SnapAgain is raised. A handler can begin working with the control at once.
    EXPECT_EQ(Events[0].Stat, Pe);
    EXPECT_FALSE(Events[0].BmpEditing);
    EXPECT_EQ(Snap->BoundsRect(), Rect(0, 0, 0, 0));
}

TEST_F(SnapRectTest, UnassignedEvents_AreSkipped) {
    MakeSnapping();
    Snap->OnLeftMouseUp = nullptr;
    Snap->SnapAgain = nullptr;

    // Missing handlers must not hold up the state changes: the release finishes the region and the
    // right press at (200, 200), outside it, still restarts.
    Send({Move(10, 10), Down(10, 10), Move(50, 50), Up(50, 50), RightDown(200, 200)});

    EXPECT_THAT(Events, IsEmpty());
    EXPECT_EQ(Snap->EditStat, Pe);
}

// In PeEdit a double click raises nothing and keeps the state, yet it must still reset the cursor.
TEST_F(SnapRectTest, DoubleClick_ResetsScreenCursorInEveryState) {
    for (From start : {From::PeEdit, From::okEdit}) {
        MakeSnapping();
        if (start == From::okEdit)
            MakeRegion(100, 100, 300, 250);
        Screen->SetCursor(crCross);

        Send(DblClk(150, 150));

        EXPECT_EQ(Screen->Cursor(), crDefault);
    }
}

TEST_F(SnapRectTest, BmpEditing_MoveShowsCrossOnlyAndPressRaisesOnly) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);
    // Leaves the hit test at 5, a value that the move to the body below would replace if bitmap
    // editing did not suspend hit testing.
    Send(Move(300, 250));
    Snap->SetBmpEditing(true);

    Send(Move(150, 150));
    EXPECT_EQ(Snap->Cursor(), crCross);
    EXPECT_EQ(Snap->NCHitTest, 5);

    Send(Down(150, 150));
    // The press goes to the handler alone and no re-edit starts, so the region cannot be dragged
    // while the bitmap is being edited.
    EXPECT_EQ(Snap->EditStat, Ok);
    EXPECT_THAT(EventNames(), ElementsAre("OnLeftMouseDown"));

    Send(DblClk(700, 500)); // outside the canvas: still confirms
    EXPECT_THAT(EventNames(), ElementsAre("OnLeftMouseDown", "onSnapOK"));
}

// Bitmap editing takes over a press only when a handler is there to receive it. Without one, the
// press starts a re-edit of the region.
TEST_F(SnapRectTest, BmpEditing_WithoutPressHandler_PressActsAsUsual) {
    MakeSnapping();
    MakeRegion(100, 100, 300, 250);
    Snap->SetBmpEditing(true);
    Snap->OnLeftMouseDown = nullptr;

    Send(Down(150, 150));

    EXPECT_EQ(Snap->EditStat, Re);
}

} // namespace
