// The window list taken at construction and the lookup of the window under the pointer,
// on an in-memory window tree.

#include "tests/selection/SnapRectFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

MemoryWindow Win(const wchar_t* cls, TRect rect) {
    return {cls, rect};
}

// Windows has to be filled before Make or MakeSnapping, because the list is taken at construction.
// WndDescList and WndRectList run in parallel, one description and one rectangle per listed
// window.
class WindowListTest : public SnapRectTest {
protected:
    std::vector<QString> Descriptions() const { return ToVector(WndDescList); }
    // Moves the pointer in [PeEdit] and reports what the lookup found.
    void Hover(int x, int y) { Send(Move(x, y)); }
    // For changing the tree after construction. The cast is unchecked and holds only while the
    // installed system is a MemoryWindowSystem.
    MemoryWindowSystem& Installed() {
        return static_cast<MemoryWindowSystem&>(CurrentWindowSystem());
    }
};

// Walking Top1 depth first gives C1, G1, C2; the list holds them reversed and then Top1, so a
// nested window is met before its ancestors. The top-level windows keep their own order.
TEST_F(WindowListTest, Order_DescendantsInReverseAheadOfTheirTopLevelWindow) {
    const HWND w1 = Windows.AddTopLevel(Win(L"Top1", Rect(0, 0, 400, 300)));
    const HWND c1 = Windows.AddChild(w1, Win(L"C1", Rect(10, 10, 100, 100)));
    Windows.AddChild(c1, Win(L"G1", Rect(20, 20, 50, 50)));
    Windows.AddChild(w1, Win(L"C2", Rect(200, 10, 300, 100)));
    const HWND w2 = Windows.AddTopLevel(Win(L"Top2", Rect(500, -20, 700, 200)));
    Windows.AddChild(w2, Win(L"D1", Rect(510, 10, 600, 100)));

    Make();

    EXPECT_THAT(Descriptions(),
                ElementsAre("子控件C2:200,10,300,100", "子控件G1:20,20,50,50",
                            "子控件C1:10,10,100,100", "父窗口:Top1:0,0,400,300",
                            "子控件D1:510,10,600,100", "父窗口:Top2:500,-20,700,200"));
    EXPECT_THAT(ToVector(WndRectList),
                ElementsAre("200,10,300,100", "20,20,50,50", "10,10,100,100", "0,0,400,300",
                            "510,10,600,100", "500,-20,700,200"));
    // Index 4 is D1, the start of Top2's group, and not Top2 itself, which stands at 5 behind its
    // descendant.
    EXPECT_EQ(LastTopIndex, 4);
}

// The expected order is the one that comes from inserting each descendant at LastTopIndex, which
// an unlisted top-level window leaves alone. Z1 goes in at 0, A follows at 1, and A1 is put at 1
// ahead of it. B is not listed, so B1 goes in at 1 too, giving Z1, B1, A1, A.
TEST_F(WindowListTest, UnlistedTopLevel_DescendantsGoAheadOfLastListedEntry) {
    const HWND z = Windows.AddTopLevel(Win(L"Z", Rect(50, 0, 50, 100))); // zero width
    Windows.AddChild(z, Win(L"Z1", Rect(0, 0, 10, 10)));
    const HWND a = Windows.AddTopLevel(Win(L"A", Rect(0, 0, 100, 100)));
    Windows.AddChild(a, Win(L"A1", Rect(1, 1, 9, 9)));
    const HWND b = Windows.AddTopLevel(Win(L"B", Rect(60, 0, 40, 100))); // negative width
    Windows.AddChild(b, Win(L"B1", Rect(2, 2, 8, 8)));

    Make();

    EXPECT_THAT(Descriptions(), ElementsAre("子控件Z1:0,0,10,10", "子控件B1:2,2,8,8",
                                            "子控件A1:1,1,9,9", "父窗口:A:0,0,100,100"));
}

struct SkipCase {
    const char* Name;
    MemoryWindow Top;
    MemoryWindow Child;
    std::vector<QString> Listed;
};

// Takes the window by value, so that top and child in SkipRules stay unchanged for the cases that
// follow.
MemoryWindow With(MemoryWindow w, bool visible, bool minimized) {
    w.Visible = visible;
    w.Minimized = minimized;
    return w;
}

TEST_F(WindowListTest, SkipRules) {
    const MemoryWindow top = Win(L"Form", Rect(0, 0, 100, 100));
    const MemoryWindow child = Win(L"Edit", Rect(10, 10, 20, 20));
    const QString topText = "父窗口:Form:0,0,100,100";
    const QString childText = "子控件Edit:10,10,20,20";
    // A hidden, minimised or skipped-class top-level window takes its child out of the list with
    // it. Of these rules only visibility applies to a child: minimised, of the skipped class or
    // outside its parent, it is still listed.
    const SkipCase cases[] = {
        {"shown", top, child, {childText, topText}},
        {"hidden top", With(top, false, false), child, {}},
        {"minimised top", With(top, true, true), child, {}},
        {"skipped class", Win(L"TShowdownForm", top.Rect), child, {}},
        {"class test is case-sensitive",
         Win(L"tshowdownform", top.Rect),
         child,
         {childText, "父窗口:tshowdownform:0,0,100,100"}},
        {"hidden child", top, With(child, false, false), {topText}},
        {"minimised child", top, With(child, true, true), {childText, topText}},
        {"child of the skipped class",
         top,
         Win(L"TShowdownForm", child.Rect),
         {"子控件TShowdownForm:10,10,20,20", topText}},
        {"no class", Win(L"", top.Rect), child, {childText, "父窗口::0,0,100,100"}},
        {"child outside its parent",
         top,
         Win(L"Edit", Rect(500, 400, 520, 420)),
         {"子控件Edit:500,400,520,420", topText}},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Windows = MemoryWindowSystem();
        Windows.AddChild(Windows.AddTopLevel(c.Top), c.Child);
        // Construction does not reset LastTopIndex, so it is set back by hand to keep a case
        // independent of the one before.
        LastTopIndex = 0;

        Make();

        EXPECT_EQ(Descriptions(), c.Listed);
    }
}

TEST_F(WindowListTest, HiddenChild_ItsShownDescendantsAreStillListed) {
    const HWND top = Windows.AddTopLevel(Win(L"Form", Rect(0, 0, 100, 100)));
    const HWND panel = Windows.AddChild(top, With(Win(L"Panel", Rect(0, 0, 50, 50)), false, false));
    Windows.AddChild(panel, Win(L"Button", Rect(5, 5, 25, 15)));

    Make();

    EXPECT_THAT(Descriptions(), ElementsAre("子控件Button:5,5,25,15", "父窗口:Form:0,0,100,100"));
}

// The two failures differ for a top-level window: with an unreadable rectangle only the window
// itself is missing and U1 is still listed, while a window that is gone brings no descendants, so
// G1 is missing too.
TEST_F(WindowListTest, WindowsThatCannotBeRead_AreSkipped) {
    MemoryWindow unreadable = Win(L"Unreadable", Rect(0, 0, 100, 100));
    unreadable.RectUnreadable = true;
    MemoryWindow gone = Win(L"Gone", Rect(0, 0, 100, 100));
    gone.Gone = true;
    const HWND u = Windows.AddTopLevel(unreadable);
    Windows.AddChild(u, Win(L"U1", Rect(1, 1, 2, 2)));
    Windows.AddChild(u, unreadable);
    const HWND g = Windows.AddTopLevel(gone);
    Windows.AddChild(g, Win(L"G1", Rect(3, 3, 4, 4)));
    const HWND a = Windows.AddTopLevel(Win(L"A", Rect(0, 0, 10, 10)));
    Windows.AddChild(a, gone);

    Make();

    EXPECT_THAT(Descriptions(), ElementsAre("子控件U1:1,1,2,2", "父窗口:A:0,0,10,10"));
}

// Containment leaves out the bottom edge, so a rectangle with Top equal to Bottom holds no point:
// for Flat, y would have to be at least 50 and below 50. Zero height does not keep a window off
// the list, though, as zero width does for Thin.
TEST_F(WindowListTest, ZeroWidthNeverListed_ZeroHeightListedButNeverFound) {
    const HWND top = Windows.AddTopLevel(Win(L"Flat", Rect(0, 50, 200, 50)));
    Windows.AddChild(top, Win(L"Thin", Rect(10, 0, 10, 100)));
    Windows.AddChild(top, Win(L"Flat2", Rect(0, 60, 200, 60)));
    MakeSnapping();

    EXPECT_THAT(Descriptions(), ElementsAre("子控件Flat2:0,60,200,60", "父窗口:Flat:0,50,200,50"));
    for (TPoint p : {TPoint{10, 50}, TPoint{10, 60}, TPoint{10, 10}}) {
        Hover(p.X, p.Y);
        EXPECT_FALSE(Snap->CaptureHandleRect());
    }
}

struct HitCase {
    const char* Name;
    TPoint At;
    QString Found; // empty: nothing
};

// The list runs Late, Early, Panel, Front, Back, Max. At (190, 190) both Early and Late fit, and
// Late comes first. At (400, 150) Front is passed over because its Right of 400 is exclusive,
// which leaves Back.
TEST_F(WindowListTest, Lookup_FirstEntryContainingThePointWins) {
    const HWND front = Windows.AddTopLevel(Win(L"Front", Rect(100, 100, 400, 300)));
    const HWND panel = Windows.AddChild(front, Win(L"Panel", Rect(110, 130, 300, 290)));
    Windows.AddChild(panel, Win(L"Early", Rect(120, 140, 200, 200)));
    Windows.AddChild(panel, Win(L"Late", Rect(180, 180, 260, 260)));
    Windows.AddTopLevel(Win(L"Back", Rect(0, 0, 500, 500)));
    Windows.AddTopLevel(Win(L"Max", Rect(-8, -8, 808, 608)));
    MakeSnapping();

    const HitCase cases[] = {
        {"grandchild", {130, 150}, "子控件Early:120,140,200,200"},
        {"overlapping siblings: the later one", {190, 190}, "子控件Late:180,180,260,260"},
        {"child outside grandchildren", {280, 280}, "子控件Panel:110,130,300,290"},
        {"title bar", {105, 105}, "父窗口:Front:100,100,400,300"},
        {"right edge is outside", {400, 150}, "父窗口:Back:0,0,500,500"},
        {"lower top-level window", {50, 50}, "父窗口:Back:0,0,500,500"},
        {"maximised, unclipped", {700, 550}, "父窗口:Max:-8,-8,808,608"},
        {"top-left pixel", {100, 100}, "父窗口:Front:100,100,400,300"},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Hover(c.At.X, c.At.Y);
        EXPECT_TRUE(Snap->CaptureHandleRect());
        EXPECT_EQ(Snap->RectClassStr(), c.Found);
        TRect expected;
        // The rectangle is the text after the last colon, which works for both forms: top-level
        // descriptions have two colons and child ones have one.
        StrToRect(c.Found.section(':', -1), expected);
        EXPECT_EQ(Snap->HandleRect(), expected);
    }
}

// After a miss RectClassStr still describes the earlier window, so CaptureHandleRect has to be
// asked whether there is a hit.
TEST_F(WindowListTest, Lookup_NoHitClearsRectButKeepsDescription) {
    Windows.AddTopLevel(Win(L"A", Rect(10, 10, 50, 50)));
    MakeSnapping();
    Hover(20, 20);
    ASSERT_TRUE(Snap->CaptureHandleRect());

    Hover(300, 300);

    EXPECT_FALSE(Snap->CaptureHandleRect());
    EXPECT_EQ(Snap->HandleRect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(Snap->RectClassStr(), "父窗口:A:10,10,50,50");
}

TEST_F(WindowListTest, Lookup_EmptyListChangesNothing) {
    MakeSnapping();

    Hover(20, 20);

    EXPECT_THAT(Descriptions(), IsEmpty());
    EXPECT_FALSE(Snap->CaptureHandleRect());
    EXPECT_EQ(Snap->RectClassStr(), "");
}

// The list is a snapshot: Moved is still found at (50, 50) after moving away, and Later, added
// afterwards, is not found at all.
TEST_F(WindowListTest, Lookup_UsesTheListTakenAtConstruction) {
    const HWND moved = Windows.AddTopLevel(Win(L"Moved", Rect(0, 0, 100, 100)));
    MakeSnapping();
    Installed().Window(moved).Rect = Rect(300, 300, 400, 400);
    Installed().AddTopLevel(Win(L"Later", Rect(500, 500, 600, 600)));

    Hover(50, 50);
    EXPECT_EQ(Snap->RectClassStr(), "父窗口:Moved:0,0,100,100");
    Hover(550, 550);
    EXPECT_FALSE(Snap->CaptureHandleRect());
}

// A takes index 0 and B index 1. Rebuilding from an empty tree clears the list, but no top-level
// window is there to set the index, so 1 remains.
TEST_F(WindowListTest, Rebuild_ListsAfreshButKeepsLastTopIndex) {
    Windows.AddTopLevel(Win(L"A", Rect(0, 0, 10, 10)));
    Windows.AddTopLevel(Win(L"B", Rect(0, 0, 10, 10)));
    Make();
    ASSERT_EQ(LastTopIndex, 1);

    Windows = MemoryWindowSystem();
    Make();

    EXPECT_THAT(Descriptions(), IsEmpty());
    EXPECT_EQ(LastTopIndex, 1);
}

struct SnapDragCase {
    const char* Name;
    std::vector<TPoint> Path; // pointer moves after the press at (120, 120)
    TRect Region;             // after the release at the last point
};

// A press inside the window (100, 100) - (300, 250) and a drag: the window's rectangle is
// taken while the pointer stays within 10 pixels of its bottom-right corner on both axes.
TEST_F(WindowListTest, SnapDuringDrag_HeldNearBottomRightCornerOnly) {
    // The corner is (300, 250). (310, 260) is 10 away on both axes and still holds; x = 311 or y =
    // 239 is 11 away on one axis, which is enough to drop the rectangle. The dropping move does
    // not set the bounds, so these cases make a second move, and the region then runs from the
    // press point to it.
    const SnapDragCase cases[] = {
        {"click in place", {}, Rect(100, 100, 300, 250)},
        {"within 10", {{310, 260}}, Rect(100, 100, 300, 250)},
        {"within 10 on the other side", {{290, 240}}, Rect(100, 100, 300, 250)},
        {"11 right", {{311, 250}, {312, 251}}, Rect(120, 120, 312, 251)},
        {"11 up", {{300, 239}, {300, 238}}, Rect(120, 120, 300, 238)},
        {"dropped stays dropped", {{320, 250}, {300, 250}}, Rect(120, 120, 300, 250)},
    };
    for (const SnapDragCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Windows = MemoryWindowSystem();
        Windows.AddTopLevel(Win(L"W", Rect(100, 100, 300, 250)));
        MakeSnapping();
        // The move has to come first: it looks up the window whose rectangle the press then holds.
        Send({Move(120, 120), Down(120, 120)});
        TPoint last{120, 120};
        for (TPoint p : c.Path) {
            Send(Move(p.X, p.Y));
            last = p;
        }

        Send(Up(last.X, last.Y));

        EXPECT_EQ(Snap->BoundsRect(), c.Region);
        EXPECT_EQ(Snap->TopLeft, (TPoint{c.Region.Left, c.Region.Top}));
        EXPECT_EQ(Snap->BottomRight, (TPoint{c.Region.Right, c.Region.Bottom}));
        EXPECT_FALSE(Snap->CaptureHandleRect());
        EXPECT_THAT(EventNames(), ElementsAre("OnLeftMouseUp"));
    }
}

// The held rectangle does not reach BoundsRect before the release. Here it is dropped at (350,
// 300), 50 beyond the corner on both axes, and only the next move gives bounds, measured from the
// press point.
TEST_F(WindowListTest, SnapDuringDrag_BoundsFollowOnlyAfterTheDroppingMove) {
    Windows.AddTopLevel(Win(L"W", Rect(100, 100, 300, 250)));
    MakeSnapping();
    Send({Move(120, 120), Down(120, 120), Move(305, 255)});
    EXPECT_TRUE(Snap->CaptureHandleRect());
    EXPECT_EQ(Snap->BoundsRect(), Rect(0, 0, 0, 0));

    Send(Move(350, 300));
    EXPECT_FALSE(Snap->CaptureHandleRect());
    EXPECT_EQ(Snap->BoundsRect(), Rect(0, 0, 0, 0));

    Send(Move(360, 310));
    EXPECT_EQ(Snap->BoundsRect(), Rect(120, 120, 360, 310));
}

// The first release takes the window's rectangle and raises OnLeftMouseUp; the double click then
// confirms it with onSnapOK.
TEST_F(WindowListTest, DoubleClickOverWindow_TakesAndConfirmsItsRectangleUnclipped) {
    Windows.AddTopLevel(Win(L"Max", Rect(-8, -8, 808, 608)));
    MakeSnapping();

    Send({Move(400, 300), Down(400, 300), Up(400, 300), DblClk(400, 300)});

    EXPECT_EQ(Snap->BoundsRect(), Rect(-8, -8, 808, 608));
    // Entry 5 is the control rectangle on the bottom-right corner, here (806, 606, 810, 610).
    EXPECT_EQ(Snap->CtrlRectList()[5], CtrlRectAt(808, 608));
    EXPECT_THAT(EventNames(), ElementsAre("OnLeftMouseUp", "onSnapOK"));
}

TEST(StrToRect, ReadsFourIntegers) {
    const std::pair<const char*, TRect> cases[] = {
        {"1,2,3,4", Rect(1, 2, 3, 4)},
        {"-8,-8,1928,1088", Rect(-8, -8, 1928, 1088)},
        {"0,0,0,0", Rect(0, 0, 0, 0)},
        {"-32768,100,32767,-1", Rect(-32768, 100, 32767, -1)},
    };
    for (const auto& [text, expected] : cases) {
        TRect r;
        StrToRect(QString::fromLatin1(text), r);
        EXPECT_EQ(r, expected) << text;
    }
}

// Two pixels each way with exclusive right and bottom edges: x runs from 8 to 11, so 10 is inside
// and 12 is outside.
TEST(CtrlRectAt, FourByFourAroundThePoint) {
    const TRect r = CtrlRectAt(10, 20);

    EXPECT_EQ(r, Rect(8, 18, 12, 22));
    EXPECT_TRUE(PtInRect(r, {10, 20}));
    EXPECT_FALSE(PtInRect(r, {12, 20}));
}

} // namespace
