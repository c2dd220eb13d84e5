// The window list of the selection rectangle taken from a real X server (Xvfb), with
// windows this test opens at known places: without a window manager, and under openbox.

#include "platform/winapi/WindowSystem.h"
#include "selection/U_SnapRect.h"
#include "tests/support/TestWindows.h"

#include <QString>
#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using testing::ElementsAre;

namespace {

QString Text(const TRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

class SnapRectNoWindowManager : public testing::Test {
protected:
    TestWindows Test; // its windows close with it at the end of each test
};

// The list is taken while another client opens and closes windows as fast as it can.
TEST_F(SnapRectNoWindowManager, ListTakenWhileWindowsComeAndGo_StableWindowsListed) {
    Test.Open(WindowAt("TolvaStable", 700, 500, 100, 80));
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        TestWindows other;
        while (!stop) {
            const xcb_window_t w = other.Open(WindowAt("TolvaChurn", 10, 10, 300, 300));
            other.Open(ChildOf(w, WindowAt("TolvaChurnChild", 1, 1, 20, 20)));
            other.Close(w);
        }
    });
    for (int i = 0; i < 30; ++i) {
        TSnapRect snap(nullptr);
        EXPECT_TRUE(WndDescList->contains("父窗口:TolvaStable:700,500,800,580"));
        for (const QString& d : *WndDescList)
            EXPECT_TRUE(d.startsWith("父窗口:") || d.startsWith("子控件")) << d.toStdString();
    }
    stop = true;
    churn.join();
}

TEST_F(SnapRectNoWindowManager, ListsAndFindsTheWindowsOnScreen) {
    const xcb_window_t a = Test.Open(WindowAt("TolvaA", 10, 20, 200, 150));
    Test.Open(ChildOf(a, WindowAt("TolvaK", 20, 30, 50, 40)));
    TestWindowLayout b = WindowAt("TolvaB", 100, 80, 200, 150);
    b.Border = 3;
    Test.Open(b);
    Test.Iconify(Test.Open(WindowAt("TolvaIconic", 300, 300, 100, 100)));
    TestWindowLayout unmapped = WindowAt("TolvaUnmapped", 0, 0, 500, 500);
    unmapped.Map = false;
    Test.Open(unmapped);

    TSnapRect snap(nullptr);
    snap.BeginSnap();

    EXPECT_THAT(std::vector<QString>(WndDescList->begin(), WndDescList->end()),
                ElementsAre("父窗口:TolvaB:100,80,306,236", "子控件TolvaK:30,50,80,90",
                            "父窗口:TolvaA:10,20,210,170"));
    const std::pair<TPoint, QString> hovers[] = {
        {{150, 100}, "父窗口:TolvaB:100,80,306,236"},
        {{40, 60}, "子控件TolvaK:30,50,80,90"},
        {{15, 25}, "父窗口:TolvaA:10,20,210,170"},
    };
    for (const auto& [at, found] : hovers) {
        TMessage move{WM_MOUSEMOVE, 0, MakePointLParam(at.X, at.Y)};
        snap.OnMouseMessage(move);
        EXPECT_TRUE(snap.CaptureHandleRect());
        EXPECT_EQ(snap.RectClassStr(), found);
    }
}

// Under openbox each top-level window is the window manager's frame around the client.
class SnapRectOpenbox : public testing::Test {
protected:
    static void SetUpTestSuite() { Manager = std::make_unique<WindowManager>(); }
    static void TearDownTestSuite() { Manager.reset(); }

    // Opens a window and waits until openbox has framed and shown it.
    xcb_window_t OpenManaged(const TestWindowLayout& layout) {
        const xcb_window_t w = Test.Open(layout);
        EXPECT_TRUE(WaitFor([&] { return Test.TopLevelOf(w) != w && Test.Viewable(w); }));
        return w;
    }

    static std::unique_ptr<WindowManager> Manager;
    TestWindows Test;
};
std::unique_ptr<WindowManager> SnapRectOpenbox::Manager;

// The client is the frame's content: its own windows come ahead of the frame, the client
// itself is not listed, and over its body (outside its child windows) the frame is found.
TEST_F(SnapRectOpenbox, ClientsChildrenAheadOfTheFrame_BodyFindsTheFrame) {
    const xcb_window_t a = OpenManaged(WindowAt("TolvaA", 50, 60, 300, 200));
    const xcb_window_t k = Test.Open(ChildOf(a, WindowAt("TolvaK", 20, 30, 50, 40)));
    const xcb_window_t b = OpenManaged(WindowAt("TolvaB", 400, 150, 300, 200));
    const TRect frameA = Test.RootRect(Test.TopLevelOf(a));
    const TRect frameB = Test.RootRect(Test.TopLevelOf(b));
    const TRect clientA = Test.RootRect(a), clientB = Test.RootRect(b);
    const TRect child = Test.RootRect(k);

    TSnapRect snap(nullptr);
    snap.BeginSnap();

    // openbox keeps a window of its own among the top-level ones, 1 x 1 and off screen.
    const QStringList ours = WndDescList->filter("Tolva");
    EXPECT_EQ(WndDescList->size(), ours.size() + 1);
    EXPECT_THAT(std::vector<QString>(ours.begin(), ours.end()),
                ElementsAre("父窗口:TolvaB:" + Text(frameB), "子控件TolvaK:" + Text(child),
                            "父窗口:TolvaA:" + Text(frameA)));
    const std::pair<TPoint, QString> hovers[] = {
        {{frameA.Left + 5, frameA.Top + 2}, "父窗口:TolvaA:" + Text(frameA)}, // title bar
        {{clientA.Left + 200, clientA.Top + 150}, "父窗口:TolvaA:" + Text(frameA)},
        {{child.Left + 5, child.Top + 5}, "子控件TolvaK:" + Text(child)},
        {{clientB.Left + 100, clientB.Top + 100}, "父窗口:TolvaB:" + Text(frameB)},
    };
    for (const auto& [at, found] : hovers) {
        TMessage move{WM_MOUSEMOVE, 0, MakePointLParam(at.X, at.Y)};
        snap.OnMouseMessage(move);
        EXPECT_TRUE(snap.CaptureHandleRect());
        EXPECT_EQ(snap.RectClassStr(), found) << at.X << "," << at.Y;
    }
}

} // namespace
