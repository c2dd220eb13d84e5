/*
 * Reads the primary screen's size, pixels, pointer and work area from an X server over one xcb
 * connection. The constructor connects, picks the screen and stores the primary output's
 * rectangle; the other methods work from those three fields. A capture tries shared memory first
 * and falls back on plain image requests when that gives a null image. After the connection is
 * made, a missing reply leads to a default value or a skipped strip, not to an exception.
 */
#include "platform/ui/Desktop.h"

#include "platform/ui/SysUtils.h"

#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
// Takes ownership of an xcb reply, which the library allocates with malloc and leaves to the
// caller to free. A null reply is fine: unique_ptr then frees nothing.
template <class T> Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

class X11Desktop : public Desktop {
public:
    X11Desktop() {
        int screenNumber = 0;
        FConnection = xcb_connect(nullptr, &screenNumber);
        if (!FConnection || xcb_connection_has_error(FConnection))
            throw Exception(QStringLiteral("Cannot open the X11 display."));
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
        // The display name selects a screen by number, but the setup data is only reachable
        // through an iterator, so it is stepped that many times; rem ends the walk when no screens
        // remain.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        FScreen = it.data;
        // Found once: sizes, captures and pointer positions use this rectangle for the life of the
        // object.
        FPrimary = FindPrimary();
    }
    ~X11Desktop() override { xcb_disconnect(FConnection); }

    QSize PrimaryScreenSize() override { return {FPrimary.Width(), FPrimary.Height()}; }

    QImage CapturePrimaryScreen() override {
        QImage image = CaptureWithSharedMemory();
        return image.isNull() ? CaptureWithGetImage() : image;
    }

    TPoint CursorPos() override {
        auto reply = Own(xcb_query_pointer_reply(
            FConnection, xcb_query_pointer(FConnection, FScreen->root), nullptr));
        if (!reply)
            return {};
        // The server answers in root window coordinates. With the primary output at (1920, 0), a
        // pointer at root (2000, 50) is reported as (80, 50).
        return {reply->root_x - FPrimary.Left, reply->root_y - FPrimary.Top};
    }

    TRect WorkArea() override {
        const TRect screen{0, 0, FPrimary.Width(), FPrimary.Height()};
        xcb_atom_t atom = Atom("_NET_WORKAREA");
        if (atom == XCB_ATOM_NONE)
            return screen;
        auto reply = Own(xcb_get_property_reply(
            FConnection,
            xcb_get_property(FConnection, 0, FScreen->root, atom, XCB_ATOM_CARDINAL, 0, 4),
            nullptr));
        // Four 32-bit values are needed, hence 16 bytes; a property that is absent or of another
        // format falls back on the whole screen.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16)
            return screen;
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        // The property holds x, y, width and height, while TRect wants edges: 0, 30, 1920, 1050
        // becomes left 0, top 30, right 1920, bottom 1080.
        return {int(v[0]), int(v[1]), int(v[0] + v[2]), int(v[1] + v[3])};
    }

private:
    xcb_atom_t Atom(const char* name) {
        // The 1 asks for existing atoms only, so a name that nobody has interned gives
        // XCB_ATOM_NONE and is not created on the server.
        auto reply = Own(xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 1, std::strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The primary output's area of the root window; the whole root without RandR.
    TRect FindPrimary() {
        const TRect root{0, 0, FScreen->width_in_pixels, FScreen->height_in_pixels};
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(FConnection, &xcb_randr_id);
        if (!ext || !ext->present)
            return root;
        auto primary = Own(xcb_randr_get_output_primary_reply(
            FConnection, xcb_randr_get_output_primary(FConnection, FScreen->root), nullptr));
        if (!primary || primary->output == XCB_NONE)
            return root;
        auto output = Own(xcb_randr_get_output_info_reply(
            FConnection, xcb_randr_get_output_info(FConnection, primary->output, XCB_CURRENT_TIME),
            nullptr));
        // An output without a CRTC is not showing anything and so has no place in the root window.
        if (!output || output->crtc == XCB_NONE)
            return root;
        auto crtc = Own(xcb_randr_get_crtc_info_reply(
            FConnection, xcb_randr_get_crtc_info(FConnection, output->crtc, XCB_CURRENT_TIME),
            nullptr));
        if (!crtc || crtc->width == 0 || crtc->height == 0)
            return root;
        return {crtc->x, crtc->y, crtc->x + crtc->width, crtc->y + crtc->height};
    }

    QImage CaptureWithSharedMemory() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(FConnection, &xcb_shm_id);
        // The pixels are later read as four bytes each in Format_RGB32, so a root of another depth
        // is left to CaptureWithGetImage.
        if (!ext || !ext->present || FScreen->root_depth != 24)
            return {};
        const int w = FPrimary.Width(), h = FPrimary.Height();
        const size_t bytes = size_t(w) * h * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return {};
        void* memory = shmat(id, nullptr, 0);
        // Marked for removal right after attaching, so the segment cannot outlive the processes
        // even after a crash. The attachment held here keeps it alive until the server attaches it
        // by id.
        shmctl(id, IPC_RMID, nullptr); // freed once both sides detach
        if (memory == reinterpret_cast<void*>(-1))
            return {};
        QImage image;
        const xcb_shm_seg_t segment = xcb_generate_id(FConnection);
        // No reply is awaited for the attach. If the server refuses it, for instance because it
        // runs on another machine, the image request below fails as well and the null image sends
        // the caller to the other method.
        xcb_shm_attach(FConnection, segment, id, 0);
        auto reply = Own(xcb_shm_get_image_reply(
            FConnection,
            xcb_shm_get_image(FConnection, FScreen->root, FPrimary.Left, FPrimary.Top, w, h, ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr));
        // The QImage only wraps the segment, so the deep copy has to be made before shmdt takes
        // the memory away.
        if (reply)
            image =
                QImage(static_cast<const uchar*>(memory), w, h, w * 4, QImage::Format_RGB32).copy();
        xcb_shm_detach(FConnection, segment);
        xcb_flush(FConnection);
        shmdt(memory);
        return image;
    }

    QImage CaptureWithGetImage() {
        const int w = FPrimary.Width(), h = FPrimary.Height();
        QImage image(w, h, QImage::Format_RGB32);
        // Strips that cannot be read stay black, so the result always has the full size.
        image.fill(Qt::black);
        // Strips keep each reply well below the server's size limits.
        const int strip = std::max(1, (4 << 20) / std::max(1, w * 4));
        for (int y = 0; y < h; y += strip) {
            const int rows = std::min(strip, h - y);
            auto reply = Own(xcb_get_image_reply(
                FConnection,
                xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FScreen->root, FPrimary.Left,
                              FPrimary.Top + y, w, rows, ~0u),
                nullptr));
            if (!reply || reply->depth < 24)
                continue;
            const uint8_t* data = xcb_get_image_data(reply.get());
            const int length = xcb_get_image_data_length(reply.get());
            // The server may pad its rows, so the stride is worked out from the reply's length. If
            // it is shorter than w * 4, the strip is not copied, which keeps the reads inside the
            // reply.
            const int stride = rows > 0 ? length / rows : 0;
            for (int r = 0; r < rows && stride >= w * 4; ++r)
                std::memcpy(image.scanLine(y + r), data + size_t(r) * stride, size_t(w) * 4);
        }
        return image;
    }

    xcb_connection_t* FConnection = nullptr;
    xcb_screen_t* FScreen = nullptr;
    TRect FPrimary;
};

} // namespace

std::unique_ptr<Desktop> CreateX11Desktop() {
    return std::make_unique<X11Desktop>();
}
