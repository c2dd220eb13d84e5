// The window functions on a real X server (Xvfb), with windows this test opens at known
// places: without a window manager, and under openbox, which puts each window in a frame.

#include "platform/winapi/WindowSystem.h"
#include "platform/winapi/Windows.h"
#include "tests/support/TestWindows.h"

#include <QString>
#include <algorithm>
#include <array>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using testing::ElementsAre;
using testing::IsEmpty;

// Checks how windows are listed, named, styled and measured against a live X server, passing xcb
// window ids straight in where the functions take an HWND. Each test opens windows through its
// fixture's TestWindows, changes them if needed, then queries them and compares with numbers
// worked out from the layout. Other windows may exist on the server, so listings are filtered down
// to the test's own ids before their order is compared. The first fixture expects changes to show
// as soon as they are synced. The second shares one window manager across its tests and has to
// wait until that manager has reacted.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

// Both printers stay outside the unnamed namespace because GoogleTest finds PrintTo by
// argument-dependent lookup, in the namespace of the printed type.
void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

// Shared callback of both enumerations: lParam carries the address of the caller's vector, and
// returning TRUE asks for the next window.
BOOL Collect(HWND hwnd, LPARAM lParam) {
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    return TRUE;
}

std::vector<HWND> TopLevels() {
    std::vector<HWND> windows;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> windows;
    EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The windows of `of`, in the order they appear in `list`.
std::vector<HWND> InOrder(const std::vector<HWND>& list, std::initializer_list<HWND> of) {
    // The result follows the order of `list`, and a window that is not listed drops out. One
    // comparison therefore checks both presence and order.
    std::vector<HWND> found;
    for (HWND w : list)
        if (std::find(of.begin(), of.end(), w) != of.end())
            found.push_back(w);
    return found;
}

// The buffer starts uninitialised, so this relies on GetClassNameW ending the string even when it
// returns 0. ClosedWindow_EveryFunctionFails checks that.
std::wstring ClassOf(HWND hwnd) {
    wchar_t name[256];
    GetClassNameW(hwnd, name, 256);
    return name;
}

// A failed call is recorded as a test failure but does not stop the test. The -1 corners make an
// unwritten result easy to spot, and tests that expect failure call GetWindowRect directly.
TRect RectOf(HWND hwnd) {
    TRect r{-1, -1, -1, -1};
    EXPECT_EQ(GetWindowRect(hwnd, &r), TRUE) << "window " << hwnd;
    return r;
}

class X11NoWindowManager : public testing::Test {
protected:
    TestWindows Test; // its windows close with it at the end of each test
};

// X puts a new window on top of its siblings, so the last one opened is expected first.
TEST_F(X11NoWindowManager, EnumWindows_TopOfTheStackFirst) {
    const xcb_window_t a = Test.Open(WindowAt("TolvaA", 0, 0, 50, 50));
    const xcb_window_t b = Test.Open(WindowAt("TolvaB", 0, 0, 50, 50));
    const xcb_window_t c = Test.Open(WindowAt("TolvaC", 0, 0, 50, 50));
    EXPECT_THAT(InOrder(TopLevels(), {a, b, c}), ElementsAre(c, b, a));

    // Without a sibling named in the request, this mode raises the window above all its siblings.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(Test.Connection(), a, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // xcb only queues the request. Listing before the sync could still see the old order c, b, a.
    Test.Sync();

    EXPECT_THAT(InOrder(TopLevels(), {a, b, c}), ElementsAre(a, c, b));
}

// One window and the facts expected of it. Then, when set, is called on the opened window to
// change its state before the queries.
struct FactsCase {
    const char* Name;
    TestWindowLayout Layout;
    std::wstring Class;
    LONG Style;
    TRect Rect;
    void (TestWindows::*Then)(xcb_window_t) = nullptr;
};

TEST_F(X11NoWindowManager, ClassStyleAndRectangle) {
    TestWindowLayout bordered = WindowAt("TolvaBorder", 100, 80, 200, 150);
    // The border lies outside the 200 x 150 interior, on both sides: 200 + 2 * 3 = 206 and 150 + 2
    // * 3 = 156, so the corner at (100, 80) leads to (306, 236).
    bordered.Border = 3;
    TestWindowLayout unmapped = WindowAt("TolvaUnmapped", 10, 10, 50, 50);
    unmapped.Map = false;
    TestWindowLayout classless = WindowAt("", 400, 300, 80, 60);
    // Resetting the optional leaves the window without a class property, which is not the same as
    // having an empty one.
    classless.Class.reset();
    TestWindowLayout shadow = WindowAt("TolvaShadow", 600, 300, 200, 150);
    // The order is left, right, top, bottom. From (600, 300, 800, 450) this leaves 600 + 10, 300 +
    // 14, 800 - 12 and 450 - 16, that is (610, 314, 788, 434).
    shadow.GtkFrameExtents = std::array<std::uint32_t, 4>{10, 12, 14, 16};
    TestWindowLayout inputOnly = WindowAt("TolvaInputOnly", 5, 5, 40, 40);
    inputOnly.InputOnly = true;

    // The iconic and hidden cases expect WS_VISIBLE together with WS_MINIMIZE: with no window
    // manager to unmap them, both windows stay on screen while their properties say minimised.
    const FactsCase cases[] = {
        {"plain", WindowAt("TolvaPlain", 10, 20, 200, 150), L"TolvaPlain", WS_VISIBLE,
         Rect(10, 20, 210, 170)},
        {"border included", bordered, L"TolvaBorder", WS_VISIBLE, Rect(100, 80, 306, 236)},
        {"iconic", WindowAt("TolvaIconic", 400, 20, 100, 100), L"TolvaIconic",
         WS_VISIBLE | WS_MINIMIZE, Rect(400, 20, 500, 120), &TestWindows::Iconify},
        {"hidden state", WindowAt("TolvaHidden", 400, 20, 100, 100), L"TolvaHidden",
         WS_VISIBLE | WS_MINIMIZE, Rect(400, 20, 500, 120), &TestWindows::MarkHidden},
        {"unmapped", unmapped, L"TolvaUnmapped", 0, Rect(10, 10, 60, 60)},
        {"no WM_CLASS", classless, L"", WS_VISIBLE, Rect(400, 300, 480, 360)},
        {"shadow margin taken off", shadow, L"TolvaShadow", WS_VISIBLE, Rect(610, 314, 788, 434)},
        {"far off screen", WindowAt("TolvaFar", -3000, 20000, 100, 100), L"TolvaFar", WS_VISIBLE,
         Rect(-3000, 20000, -2900, 20100)},
        {"input only shows nothing", inputOnly, L"TolvaInputOnly", 0, Rect(5, 5, 45, 45)},
        {"UTF-8 class", WindowAt("Tolva窗口", 0, 0, 10, 10), L"Tolva窗口", WS_VISIBLE,
         Rect(0, 0, 10, 10)},
    };
    for (const FactsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const xcb_window_t w = Test.Open(c.Layout);
        if (c.Then)
            (Test.*c.Then)(w);

        // The buffer starts as "x" so that a call which writes nothing cannot pass for an empty
        // class name.
        wchar_t name[256] = L"x";
        // The length counts wide characters, not UTF-8 bytes: the last case gives 7, although its
        // name takes 11 bytes.
        EXPECT_EQ(GetClassNameW(w, name, 256), static_cast<int>(c.Class.size()));
        EXPECT_EQ(std::wstring(name), c.Class);
        EXPECT_EQ(GetWindowLongW(w, GWL_STYLE), c.Style);
        EXPECT_EQ(RectOf(w), c.Rect);
        // Unmapped and input-only windows must be listed too; only their style tells them apart.
        EXPECT_THAT(InOrder(TopLevels(), {w}), ElementsAre(w));
    }
}

// A window comes before its own children, and its whole subtree before the next sibling: k, then g
// inside it, then k2.
TEST_F(X11NoWindowManager, EnumChildWindows_DepthFirstBottomSiblingFirstInRootCoordinates) {
    const xcb_window_t a = Test.Open(WindowAt("TolvaA", 10, 20, 200, 150));
    TestWindowLayout kLayout = ChildOf(a, WindowAt("TolvaK", 20, 30, 50, 40));
    // The border counts towards k's size and also shifts its children. k starts at (10 + 20, 20 +
    // 30) and is 54 x 44 outside, while g starts at 30 + 2 + 5 = 37 and 50 + 2 + 5 = 57.
    kLayout.Border = 2;
    const xcb_window_t k = Test.Open(kLayout);
    const xcb_window_t g = Test.Open(ChildOf(k, WindowAt("TolvaG", 5, 5, 10, 10)));
    const xcb_window_t k2 = Test.Open(ChildOf(a, WindowAt("TolvaK2", 100, 10, 30, 30)));

    EXPECT_THAT(Descendants(a), ElementsAre(k, g, k2));
    EXPECT_EQ(RectOf(k), Rect(30, 50, 84, 94));
    EXPECT_EQ(RectOf(g), Rect(37, 57, 47, 67));
    EXPECT_EQ(RectOf(k2), Rect(110, 30, 140, 60));
    EXPECT_EQ(ClassOf(g), L"TolvaG");
    EXPECT_THAT(Descendants(g), IsEmpty());
}

// A frame as a window manager without a client list builds it: decoration windows beside
// the client, which alone carries WM_STATE.
TEST_F(X11NoWindowManager, FrameWithoutClientList_FoundThroughWmState) {
    TestWindowLayout frameLayout = WindowAt("", 100, 100, 300, 200);
    frameLayout.Class.reset();
    const xcb_window_t frame = Test.Open(frameLayout);
    TestWindowLayout titleLayout = ChildOf(frame, WindowAt("", 0, 0, 300, 20));
    titleLayout.Class.reset();
    Test.Open(titleLayout);
    const xcb_window_t client = Test.Open(ChildOf(frame, WindowAt("TolvaClient", 0, 20, 300, 180)));
    // This property is the only thing that marks the client among the frame's children. The title
    // window has neither it nor a class.
    Test.SetWmState(client, 1);
    const xcb_window_t k = Test.Open(ChildOf(client, WindowAt("TolvaK", 10, 10, 20, 20)));

    // Queries on the frame mix two sources: the class name and the minimised state come from the
    // client, the rectangle from the frame.
    EXPECT_EQ(ClassOf(frame), L"TolvaClient");
    EXPECT_EQ(RectOf(frame), Rect(100, 100, 400, 300));
    EXPECT_EQ(GetWindowLongW(frame, GWL_STYLE), WS_VISIBLE);
    // The client is the frame's content: only its own windows are descendants.
    EXPECT_THAT(Descendants(frame), ElementsAre(k));
    EXPECT_THAT(Descendants(client), ElementsAre(k));
    // Offsets add up through every level: 100 + 0 + 10 = 110 across and 100 + 20 + 10 = 130 down.
    EXPECT_EQ(RectOf(k), Rect(110, 130, 130, 150));

    // Only the property changes and the frame stays mapped, hence both style bits.
    Test.SetWmState(client, 3);
    EXPECT_EQ(GetWindowLongW(frame, GWL_STYLE), WS_VISIBLE | WS_MINIMIZE);
}

// A frame as marco and mutter build it: 10 pixels wider on each side than what shows (8 at
// the top), borders to resize by that nobody sees, with the decoration it draws reported
// on the client. The frame's rectangle is what shows.
TEST_F(X11NoWindowManager, FrameWithInvisibleBorders_RectangleIsTheVisibleFrame) {
    using Extents = std::array<std::uint32_t, 4>; // left, right, top, bottom
    // The client covers (111, 138) - (429, 339) on the root. Extents 1, 1, 30, 1 grow it to (110,
    // 108, 430, 340). Extents 20, 20, 50, 20 would start at x 91, outside the frame window at 100,
    // so the frame window's own rectangle counts. With zero extents the shadow is taken off the
    // client: 111 + 10, 138 + 14, 429 - 12, 339 - 16.
    const struct {
        const char* Name;
        std::optional<Extents> Frame;
        std::optional<Extents> Shadow;
        TRect Rect;
    } cases[] = {
        {"decoration reported", Extents{1, 1, 30, 1}, std::nullopt, Rect(110, 108, 430, 340)},
        {"none reported: the frame window", std::nullopt, std::nullopt, Rect(100, 100, 440, 350)},
        {"reported past the frame: the frame window", Extents{20, 20, 50, 20}, std::nullopt,
         Rect(100, 100, 440, 350)},
        {"client-side decoration: its shadow off", Extents{0, 0, 0, 0}, Extents{10, 12, 14, 16},
         Rect(121, 152, 417, 323)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TestWindowLayout frameLayout = WindowAt("", 100, 100, 340, 250);
        frameLayout.Class.reset();
        const xcb_window_t frame = Test.Open(frameLayout);
        TestWindowLayout clientLayout = ChildOf(frame, WindowAt("TolvaClient", 11, 38, 318, 201));
        clientLayout.GtkFrameExtents = c.Shadow;
        const xcb_window_t client = Test.Open(clientLayout);
        Test.SetWmState(client, 1);
        if (c.Frame)
            Test.SetFrameExtents(client, *c.Frame);
        // The client's own window, as xterm's text area.
        const xcb_window_t text = Test.Open(ChildOf(client, WindowAt("TolvaText", 5, 6, 200, 150)));

        EXPECT_EQ(RectOf(frame), c.Rect);
        EXPECT_THAT(Descendants(frame), ElementsAre(text));
        // Neither extents nor shadow move a window inside the client, so this holds in every case:
        // 100 + 11 + 5 = 116 and 100 + 38 + 6 = 144.
        EXPECT_EQ(RectOf(text), Rect(116, 144, 316, 294));
        Test.Close(frame);
    }
}

// The child itself is mapped, yet it cannot show while its parent is unmapped, so its style must
// take the ancestors into account. Its rectangle is still known.
TEST_F(X11NoWindowManager, ChildOfUnmappedWindow_IsNotVisible) {
    TestWindowLayout hidden = WindowAt("TolvaHiddenParent", 0, 0, 100, 100);
    hidden.Map = false;
    const xcb_window_t parent = Test.Open(hidden);
    const xcb_window_t child = Test.Open(ChildOf(parent, WindowAt("TolvaChild", 1, 1, 10, 10)));

    EXPECT_EQ(GetWindowLongW(child, GWL_STYLE), 0);
    EXPECT_EQ(RectOf(child), Rect(1, 1, 11, 11));
}

TEST_F(X11NoWindowManager, ClosedWindow_EveryFunctionFails) {
    const xcb_window_t w = Test.Open(WindowAt("TolvaGone", 0, 0, 10, 10));
    // Gives the closed window a child, so the empty list of descendants below is not empty merely
    // because there was nothing to find.
    Test.Open(ChildOf(w, WindowAt("TolvaGoneChild", 0, 0, 5, 5)));
    Test.Close(w);

    wchar_t name[8] = L"x";
    // The functions fail in different ways: a class query empties the buffer, while a rectangle
    // query must leave these four values alone.
    TRect r{1, 2, 3, 4};
    EXPECT_EQ(GetClassNameW(w, name, 8), 0);
    EXPECT_EQ(name[0], L'\0');
    EXPECT_EQ(GetWindowLongW(w, GWL_STYLE), 0);
    EXPECT_EQ(GetWindowRect(w, &r), FALSE);
    EXPECT_EQ(r, Rect(1, 2, 3, 4));
    EXPECT_THAT(Descendants(w), IsEmpty());
}

// The first visit destroys every window in the list, including ones the walk may still have ahead
// of it. The rectangle is then asked of a window that may be gone, and its result does not matter.
BOOL CloseOthersOnFirstVisit(HWND hwnd, LPARAM lParam) {
    auto* state = reinterpret_cast<std::pair<TestWindows*, std::vector<xcb_window_t>>*>(lParam);
    for (xcb_window_t w : state->second)
        xcb_destroy_window(state->first->Connection(), w);
    state->first->Sync();
    // Later visits find the list empty, so no id is destroyed twice.
    state->second.clear();
    TRect r;
    GetWindowRect(hwnd, &r);
    return TRUE;
}

TEST_F(X11NoWindowManager, WindowsClosedWhileListed_WalkFinishes) {
    std::pair<TestWindows*, std::vector<xcb_window_t>> state{&Test, {}};
    for (int i = 0; i < 20; ++i)
        state.second.push_back(Test.Open(WindowAt("TolvaShortLived", i * 10, 0, 10, 10)));
    // A copy, because the callback clears the original and the ids are needed again after the
    // walk.
    const std::vector<xcb_window_t> opened = state.second;

    EXPECT_EQ(EnumWindows(CloseOthersOnFirstVisit, reinterpret_cast<LPARAM>(&state)), TRUE);

    for (xcb_window_t w : opened)
        EXPECT_THAT(InOrder(TopLevels(), {w}), IsEmpty());
}

// Under openbox each top-level window is the window manager's frame around the client.
class X11Openbox : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the manager is static: it is
    // started once before the first test and ended after the last.
    static void SetUpTestSuite() { Manager = std::make_unique<WindowManager>(); }
    static void TearDownTestSuite() { Manager.reset(); }

    // Opens a window and waits until openbox has framed and shown it.
    xcb_window_t OpenManaged(const TestWindowLayout& layout) {
        const xcb_window_t w = Test.Open(layout);
        // A window that is its own top level has not been framed yet. Framing happens some time
        // after the open, so querying without this wait could see the bare client. A timeout is
        // recorded, but the id is still returned.
        EXPECT_TRUE(WaitFor([&] { return Test.TopLevelOf(w) != w && Test.Viewable(w); }));
        return w;
    }
    // The frame's rectangle: the client's grown by the frame extents openbox reports.
    TRect FramedRect(xcb_window_t client) {
        const TRect c = Test.RootRect(client);
        // Extents come as left, right, top, bottom, so e[2] belongs to Top. If none are reported,
        // zeros leave the client's rectangle unchanged. The casts keep the unsigned values from
        // turning the subtraction unsigned.
        const auto e = Test.FrameExtents(client).value_or(std::array<std::uint32_t, 4>{});
        return {c.Left - static_cast<int>(e[0]), c.Top - static_cast<int>(e[2]),
                c.Right + static_cast<int>(e[1]), c.Bottom + static_cast<int>(e[3])};
    }

    static std::unique_ptr<WindowManager> Manager;
    TestWindows Test;
};
std::unique_ptr<WindowManager> X11Openbox::Manager;

TEST_F(X11Openbox, FramesListedTopFirstWithTheirClientsFacts) {
    const xcb_window_t a = OpenManaged(WindowAt("TolvaA", 50, 60, 300, 200));
    const xcb_window_t b = OpenManaged(WindowAt("TolvaB", 200, 150, 300, 200));
    TestWindowLayout classless = WindowAt("", 600, 400, 100, 100);
    classless.Class.reset();
    const xcb_window_t e = OpenManaged(classless);
    // The listing holds frames, not clients, so the queries below use each client's top-level
    // window.
    const xcb_window_t fa = Test.TopLevelOf(a), fb = Test.TopLevelOf(b), fe = Test.TopLevelOf(e);

    EXPECT_THAT(InOrder(TopLevels(), {fa, fb}), ElementsAre(fb, fa));
    EXPECT_EQ(ClassOf(fa), L"TolvaA");
    EXPECT_EQ(ClassOf(fb), L"TolvaB");
    EXPECT_EQ(ClassOf(fe), L"");
    EXPECT_EQ(GetWindowLongW(fa, GWL_STYLE), WS_VISIBLE);
    // The frame's rectangle is checked two ways, from the client plus its extents and from the
    // frame window itself.
    EXPECT_EQ(RectOf(fa), FramedRect(a));
    EXPECT_EQ(RectOf(fa), Test.RootRect(fa));
    EXPECT_EQ(RectOf(fb), FramedRect(b));
    EXPECT_NE(RectOf(fa), Test.RootRect(a)); // the frame adds a title bar
}

TEST_F(X11Openbox, MinimisedAndUnmappedWindows) {
    const xcb_window_t c = OpenManaged(WindowAt("TolvaIconic", 300, 300, 100, 100));
    const xcb_window_t fc = Test.TopLevelOf(c);
    Test.Iconify(c);
    // The state property and the unmapping of the frame are separate changes, so both are awaited.
    // ASSERT ends the test here, as the checks below mean nothing without them.
    ASSERT_TRUE(WaitFor([&] { return Test.WmState(c) == 3u && !Test.Viewable(fc); }));
    TestWindowLayout unmapped = WindowAt("TolvaUnmapped", 0, 0, 100, 100);
    unmapped.Map = false;
    // Opened without OpenManaged: an unmapped window stays its own top level, as checked below, so
    // that wait could not succeed.
    const xcb_window_t d = Test.Open(unmapped);

    EXPECT_EQ(GetWindowLongW(fc, GWL_STYLE) & WS_MINIMIZE, WS_MINIMIZE);
    EXPECT_EQ(GetWindowLongW(fc, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(ClassOf(fc), L"TolvaIconic");
    EXPECT_EQ(Test.TopLevelOf(d), d);
    EXPECT_EQ(GetWindowLongW(d, GWL_STYLE), 0);
}

TEST_F(X11Openbox, UndecoratedClientWithShadow_MarginTakenOff) {
    TestWindowLayout layout = WindowAt("TolvaShadow", 400, 100, 200, 150);
    layout.Undecorated = true;
    layout.GtkFrameExtents = std::array<std::uint32_t, 4>{10, 12, 14, 16};
    const xcb_window_t f = OpenManaged(layout);
    const TRect client = Test.RootRect(f);
    // With frame and client covering the same area, any difference in the results below can only
    // come from the shadow margin.
    ASSERT_EQ(Test.RootRect(Test.TopLevelOf(f)), client) << "expected a frame without decorations";

    // Worked out from where the client really is, since a window manager may place it elsewhere
    // than asked.
    const TRect expected{client.Left + 10, client.Top + 14, client.Right - 12, client.Bottom - 16};
    EXPECT_EQ(RectOf(Test.TopLevelOf(f)), expected);
    EXPECT_EQ(RectOf(f), expected);
}

// The client is the frame's content, not a window inside it: a frame's descendants are the
// client's own windows, and a client without any leaves its frame without descendants.
TEST_F(X11Openbox, FrameDescendants_AreTheClientsOwnWindowsOnly) {
    const xcb_window_t a = OpenManaged(WindowAt("TolvaA", 50, 60, 300, 200));
    // Inner windows are opened directly: openbox frames top-level windows only, so there is no
    // frame to wait for.
    const xcb_window_t k = Test.Open(ChildOf(a, WindowAt("TolvaK", 20, 30, 50, 40)));
    const xcb_window_t g = Test.Open(ChildOf(k, WindowAt("TolvaG", 5, 5, 10, 10)));
    const xcb_window_t b = OpenManaged(WindowAt("TolvaB", 400, 300, 200, 100));

    EXPECT_THAT(Descendants(Test.TopLevelOf(a)), ElementsAre(k, g));
    EXPECT_THAT(Descendants(Test.TopLevelOf(b)), IsEmpty());
}

} // namespace
