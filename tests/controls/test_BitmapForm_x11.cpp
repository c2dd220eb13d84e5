// The shaped window on a real X server (Xvfb): the stored regions read back as the SHAPE
// extension's rectangle list, and the form dragged by its skin with and without a window
// manager.

#include "platform/ui/FormResource.h"
#include "tests/controls/ToolbarForms.h"
#include "tests/support/TestWindows.h"
#include "tests/support/XScreen.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/shape.h>

void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

// Waits for a condition while the program's own events are handled.
bool WaitWithEvents(const std::function<bool()>& condition) {
    return WaitFor([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// The window's bounding shape as the server keeps it.
std::vector<TRect> ShapeRects(xcb_connection_t* c, xcb_window_t window) {
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING), nullptr);
    std::vector<TRect> rects;
    if (!reply)
        return rects;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        rects.push_back({r[i].x, r[i].y, r[i].x + r[i].width, r[i].y + r[i].height});
    std::free(reply);
    return rects;
}

// A tool bar form read from its resource and shown at (left, top).
std::unique_ptr<ShapedForm> ShowToolbar(const Toolbar& t, int left, int top) {
    auto form = std::make_unique<ShapedForm>(nullptr);
    ReadFormResource(form.get(), Resource(t, t.Stored.toHex()));
    form->SetBounds(left, top, t.ControlWidth, t.ControlHeight);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
}

class ShapeTest : public testing::TestWithParam<Toolbar> {};

TEST_P(ShapeTest, StoredRegion_IsTheWindowsShapeOnTheServer) {
    const Toolbar& t = GetParam();
    auto form = ShowToolbar(t, 40, 50);
    TestWindows x;
    const xcb_window_t window = form->Handle();
    EXPECT_TRUE(WaitWithEvents([&] { return ShapeRects(x.Connection(), window) == t.Rects; }));
    EXPECT_THAT(ShapeRects(x.Connection(), window), testing::ElementsAreArray(t.Rects));
}

INSTANTIATE_TEST_SUITE_P(Toolbars, ShapeTest, testing::ValuesIn(Toolbars),
                         [](const auto& info) { return std::string(info.param.Name); });

QString At(int x, int y) {
    return QStringLiteral("mousemove %1 %2").arg(x).arg(y);
}

// Press on the skin, drag by (60, 40), release: the form's window moves with the pointer.
void DragBySkin(TestWindows& x, ShapedForm& form, const std::function<void()>& afterPress) {
    int downs = 0;
    form.QuillForm1->SetCanMove(true);
    form.QuillForm1->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++downs; };
    const xcb_window_t window = form.Handle();
    const TRect before = x.RootRect(window);
    Xdo(At(before.Left + 50, before.Top + 10));
    Xdo("mousedown 1");
    ASSERT_TRUE(WaitWithEvents([&] { return downs == 1; }));
    afterPress();
    Xdo(At(before.Left + 110, before.Top + 50));
    EXPECT_TRUE(WaitWithEvents([&] {
        const TRect now = x.RootRect(window);
        return now.Left == before.Left + 60 && now.Top == before.Top + 40;
    })) << x.RootRect(window).Left
        << "," << x.RootRect(window).Top;
    Xdo("mouseup 1");
}

TEST(DragTest, NoWindowManager_TheFormFollowsThePointer) {
    auto form = ShowToolbar(Toolbars[0], 100, 100);
    TestWindows x;
    ASSERT_FALSE(x.HasWindowManager());
    DragBySkin(x, *form, [] {});
}

TEST(DragTest, Openbox_MovesTheForm) {
    WindowManager openbox;
    auto form = ShowToolbar(Toolbars[0], 100, 100);
    TestWindows x;
    const xcb_window_t window = form->Handle();
    ASSERT_TRUE(
        WaitWithEvents([&] { return x.TopLevelOf(window) != window && x.Viewable(window); }));
    DragBySkin(x, *form, [&] {
        // The move request is with the server once the program's connection has made a
        // round trip; openbox handles its requests in order, so once it has answered a
        // later one it holds the pointer for the move.
        xcb_connection_t* own =
            qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
        TestWindowLayout probeLayout;
        probeLayout.Class = "TolvaProbe";
        probeLayout.Map = false;
        const xcb_window_t probe = x.Open(probeLayout);
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = probe;
        request.type = x.Atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(x.Connection(), 0, x.Root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&request));
        x.Sync();
        ASSERT_TRUE(WaitFor([&] { return x.FrameExtents(probe).has_value(); }));
    });
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    XvfbServer xvfb(640, 480);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    RegisterComponentClass(&TBitmapForm::staticMetaObject);
    return RUN_ALL_TESTS();
}
