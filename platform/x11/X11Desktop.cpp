#include "platform/x11/X11Desktop.h"

#include "platform/ui/SysUtils.h"
#include "platform/x11/PageFaulter.h"
#include "platform/x11/X11PrimaryMonitor.h"
#include "platform/x11/XcbConnection.h"
#include "platform/x11/XcbReply.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <system_error>
#include <xcb/xcb.h>

namespace {

class X11Desktop : public Desktop {
public:
    X11Desktop() : FConnection(FDisplay.Get()), FScreen(FDisplay.Screen()) {
        if (!FConnection || !FScreen)
            throw Exception(QStringLiteral("Cannot open the X11 display."));
        FPrimary = ChoosePrimaryMonitor(ReadMonitorReport(FConnection, FScreen));
    }

    QSize PrimaryScreenSize() override { return {FPrimary.Width(), FPrimary.Height()}; }
    TPoint PrimaryOrigin() override { return {FPrimary.Left, FPrimary.Top}; }

    QImage CapturePrimaryScreen() override {
        if (FAhead.valid())
            return FAhead.get();
        return CaptureNow();
    }

    // On a thread of its own, over this desktop's connection, which the calls made
    // meanwhile share.
    void CaptureAhead() override {
        if (FAhead.valid())
            return;
        try {
            FAhead = std::async(std::launch::async, [this] { return CaptureNow(); });
        } catch (const std::system_error&) {
            // No thread to spare: the screen is read when it is asked for.
        }
    }

    TPoint CursorPos() override {
        auto reply = XcbReply<xcb_query_pointer_reply_t>(xcb_query_pointer_reply(
            FConnection, xcb_query_pointer(FConnection, FScreen->root), nullptr));
        if (!reply)
            return {};
        return {reply->root_x - FPrimary.Left, reply->root_y - FPrimary.Top};
    }

    TRect WorkArea() override {
        const TRect screen{0, 0, FPrimary.Width(), FPrimary.Height()};
        const xcb_atom_t atom = InternAtom(FConnection, "_NET_WORKAREA", true);
        if (atom == XCB_ATOM_NONE)
            return screen;
        auto reply = XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(
            FConnection,
            xcb_get_property(FConnection, 0, FScreen->root, atom, XCB_ATOM_CARDINAL, 0, 4),
            nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16)
            return screen;
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        // The work area spans all monitors in root coordinates: the primary's share of it.
        const TRect area{std::max(int(v[0]), FPrimary.Left), std::max(int(v[1]), FPrimary.Top),
                         std::min(int(v[0] + v[2]), FPrimary.Right),
                         std::min(int(v[1] + v[3]), FPrimary.Bottom)};
        if (area.Right <= area.Left || area.Bottom <= area.Top)
            return screen;
        return {area.Left - FPrimary.Left, area.Top - FPrimary.Top, area.Right - FPrimary.Left,
                area.Bottom - FPrimary.Top};
    }

    // The EWMH request for _NET_WM_STATE: sent to the root window, where the window manager
    // takes it. Both names of the state, as Qt sets both.
    void KeepAbove(unsigned long window, bool above) override {
        const char* const names[] = {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE",
                                     "_NET_WM_STATE_STAYS_ON_TOP"};
        const auto atoms = InternAtoms(FConnection, names);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(window);
        message.type = atoms[0];
        message.data.data32[0] = above ? 1 : 0; // add or remove
        message.data.data32[1] = atoms[1];
        message.data.data32[2] = atoms[2];
        message.data.data32[3] = 1; // from an application
        xcb_send_event(FConnection, 0, FScreen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(FConnection);
    }

private:
    // The root window's pixels in strips of about a quarter MiB, each copied straight into
    // the image; the next strip is asked for before the last is read, so that the server
    // makes one while this copies the other. Replies that size come from memory the
    // allocator hands out again and again. The image is in small pages, which helper
    // threads fault in ahead of the copy: a large page must be found whole and zeroed at
    // once, and on a machine whose memory was little used before, that made the capture at
    // 3840 x 2160 take 70 to 110 ms instead of 25 to 45. A shared-memory segment costs
    // more: the server and this process each fault in every page of a new segment on each
    // start.
    QImage CaptureNow() {
        const int w = FPrimary.Width(), h = FPrimary.Height();
        if (w <= 0 || h <= 0)
            return {};
        QImage image(w, h, QImage::Format_RGB32);
        if (image.isNull())
            return image;
        uchar* const pixels = image.bits();
        const qsizetype imageStride = image.bytesPerLine();
        const PageFaulter faulter(pixels, std::size_t(image.sizeInBytes()), FaultingThreads);
        const std::size_t row = std::size_t(w) * 4;
        const int strip = std::max(1, int(StripBytes / std::max<std::size_t>(1, row)));
        xcb_get_image_cookie_t next = RequestStrip(0, std::min(strip, h));
        for (int y = 0; y < h; y += strip) {
            const int rows = std::min(strip, h - y);
            const xcb_get_image_cookie_t cookie = next;
            if (y + rows < h)
                next = RequestStrip(y + rows, std::min(strip, h - y - rows));
            auto reply =
                XcbReply<xcb_get_image_reply_t>(xcb_get_image_reply(FConnection, cookie, nullptr));
            const int length = reply ? xcb_get_image_data_length(reply.get()) : 0;
            const std::size_t stride = std::size_t(length) / std::size_t(rows);
            const bool usable = reply && reply->depth >= 24 && stride >= row;
            const uint8_t* data = usable ? xcb_get_image_data(reply.get()) : nullptr;
            for (int r = 0; r < rows; ++r) {
                auto* line = reinterpret_cast<QRgb*>(pixels + (y + r) * imageStride);
                if (usable)
                    std::memcpy(line, data + r * stride, row);
                else
                    std::fill_n(line, w, qRgb(0, 0, 0));
            }
        }
        return image;
    }

    static constexpr std::size_t StripBytes = std::size_t(256) << 10;
    static constexpr int FaultingThreads = 4;

    // The primary monitor's rows from y, in root coordinates.
    xcb_get_image_cookie_t RequestStrip(int y, int rows) {
        return xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FScreen->root, FPrimary.Left,
                             FPrimary.Top + y, FPrimary.Width(), rows, ~0u);
    }

    XcbConnection FDisplay;
    xcb_connection_t* FConnection;
    xcb_screen_t* FScreen;
    TRect FPrimary;
    // A capture under way; declared last, so that it ends before the connection closes.
    std::future<QImage> FAhead;
};

} // namespace

std::unique_ptr<Desktop> CreateX11Desktop() {
    return std::make_unique<X11Desktop>();
}
