// The X11 desktop's picture on a real X server (Xvfb) whose root shows one colour: read
// ahead while the caller goes on, and read anew when asked again.

#include "platform/x11/X11Desktop.h"
#include "tests/support/XvfbServer.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace {

constexpr int W = 320, H = 200;

// Every pixel of the image is the colour.
bool AllOf(const QImage& image, QRgb colour) {
    if (image.size() != QSize(W, H))
        return false;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((image.pixel(x, y) | 0xFF000000u) != colour)
                return false;
    return true;
}

// The root window's background, drawn and waited for.
void ShowOnRoot(QRgb colour) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t pixel = colour & 0xFFFFFFu;
    xcb_change_window_attributes(connection, root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection, 0, root, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

} // namespace

TEST(X11DesktopTest, CaptureAhead_GivesTheScreenOnceThenReadsItAnew) {
    const XvfbServer server(W, H);
    ShowOnRoot(qRgb(200, 30, 40));
    const std::unique_ptr<Desktop> desktop = CreateX11Desktop();
    desktop->CaptureAhead();
    // The connection serves other questions while the picture is read.
    EXPECT_EQ(desktop->PrimaryScreenSize(), QSize(W, H));
    const TRect area = desktop->WorkArea();
    EXPECT_EQ(area.Right - area.Left, W);
    desktop->CursorPos();

    EXPECT_TRUE(AllOf(desktop->CapturePrimaryScreen(), qRgb(200, 30, 40)));
    ShowOnRoot(qRgb(20, 160, 90));
    EXPECT_TRUE(AllOf(desktop->CapturePrimaryScreen(), qRgb(20, 160, 90)));
}
