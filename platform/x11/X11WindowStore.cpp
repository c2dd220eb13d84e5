#include "platform/x11/X11WindowStore.h"

#include "platform/x11/XcbReply.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSysInfo>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <optional>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

namespace {

// How far the server has read this client's requests, as the events it sends say.
class ServerProgress : public QAbstractNativeEventFilter {
public:
    ServerProgress() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~ServerProgress() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }
    ServerProgress(const ServerProgress&) = delete;
    ServerProgress& operator=(const ServerProgress&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // A keymap notification carries keys where the others carry the number.
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7F) != XCB_KEYMAP_NOTIFY) {
            FLastRead = event->sequence;
            ++FEvents;
        }
        return false;
    }

    // What a later call to Passed compares with.
    std::uint64_t Now() const { return FEvents; }
    // Whether an event that came after `since` shows the request numbered `sequence` read.
    // Events carry the number's low 16 bits; a frame's few requests stay far within them.
    bool Passed(unsigned int sequence, std::uint64_t since) const {
        return FEvents > since && std::uint16_t(FLastRead - std::uint16_t(sequence)) < 0x8000;
    }

private:
    std::uint16_t FLastRead = 0;
    std::uint64_t FEvents = 0;
};

// A segment of memory that this program and the server both map. The server's answer to
// the attachment is read when the pixels are first shown: by then it has come, and the
// first frame was painted meanwhile.
struct SharedSegment {
    xcb_shm_seg_t Id = 0;
    void* Memory = nullptr;
    int SystemId = -1;
    std::optional<xcb_void_cookie_t> Attaching;
};

std::optional<SharedSegment> AttachSegment(xcb_connection_t* c, std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return std::nullopt;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return std::nullopt;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    return SharedSegment{segment, memory, id, xcb_shm_attach_checked(c, segment, id, false)};
}

// Whether the server took the segment. Once it has, the segment goes away when both let
// go of it.
bool ConfirmAttached(xcb_connection_t* c, SharedSegment& segment) {
    if (!segment.Attaching)
        return true;
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(c, *segment.Attaching));
    segment.Attaching.reset();
    shmctl(segment.SystemId, IPC_RMID, nullptr);
    return !error;
}

// Whether the window's pixels are what a 32-bit image of the program holds: a true-colour
// visual of depth 24, 8 bits each of red, green and blue, in 32-bit words in this
// processor's byte order.
bool HoldsImagePixels(xcb_connection_t* c, xcb_window_t window) {
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!attributes || !geometry || geometry->depth != 24)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto hostOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                               ? XCB_IMAGE_ORDER_LSB_FIRST
                               : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != hostOrder)
        return false;
    bool wordPixels = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24)
            wordPixels = f.data->bits_per_pixel == 32;
    if (!wordPixels)
        return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == attributes->visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
                           v.data->blue_mask == 0xFF;
    return false;
}

class X11WindowStore final : public WindowStore {
public:
    // A graphics context serves every window of the screen and depth it was made for.
    X11WindowStore(xcb_connection_t* c, QWidget* window)
        : FConnection(c), FWindow(window), FGc(xcb_generate_id(c)) {
        // No exposure events for the copies: the window's pixels are all in memory.
        const std::uint32_t noExposures = 0;
        xcb_create_gc(c, FGc, xcb_window_t(window->winId()), XCB_GC_GRAPHICS_EXPOSURES,
                      &noExposures);
    }
    ~X11WindowStore() override {
        Release();
        xcb_free_gc(FConnection, FGc);
        xcb_flush(FConnection);
    }
    X11WindowStore(const X11WindowStore&) = delete;
    X11WindowStore& operator=(const X11WindowStore&) = delete;

    QImage* Pixels(QSize size) override {
        WaitUntilRead();
        if (size.isEmpty())
            return nullptr;
        if (FImage.size() != size) {
            Release();
            const std::size_t bytes = std::size_t(size.width()) * 4 * std::size_t(size.height());
            FSegment = AttachSegment(FConnection, bytes);
            if (!FSegment)
                return nullptr;
            FImage = QImage(static_cast<uchar*>(FSegment->Memory), size.width(), size.height(),
                            size.width() * 4, QImage::Format_RGB32);
        }
        return &FImage;
    }

    bool Show(const QRegion& region) override {
        if (!FSegment || !ConfirmAttached(FConnection, *FSegment)) {
            Release();
            return false;
        }
        // The window as it is now: the toolkit may have made its native window anew.
        const auto window = xcb_window_t(FWindow->windowHandle()->winId());
        const auto w = std::uint16_t(FImage.width()), h = std::uint16_t(FImage.height());
        const QRegion inside = region.intersected(QRect(QPoint(), FImage.size()));
        std::optional<unsigned int> last;
        for (const QRect& r : inside)
            last = xcb_shm_put_image(
                       FConnection, window, FGc, w, h, std::uint16_t(r.x()), std::uint16_t(r.y()),
                       std::uint16_t(r.width()), std::uint16_t(r.height()), std::int16_t(r.x()),
                       std::int16_t(r.y()), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, false, FSegment->Id, 0)
                       .sequence;
        if (last) {
            FUnread = Unread{*last, FProgress.Now()};
            xcb_flush(FConnection);
        }
        return true;
    }

private:
    // Pixels the server may still be reading: the number of the last request that reads
    // them, and when it was sent.
    struct Unread {
        unsigned int Sequence;
        std::uint64_t Since;
    };

    void WaitUntilRead() {
        if (!FUnread)
            return;
        if (!FProgress.Passed(FUnread->Sequence, FUnread->Since))
            XcbReply<xcb_get_input_focus_reply_t>(
                xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
        FUnread.reset();
    }

    void Release() {
        WaitUntilRead();
        if (!FSegment)
            return;
        FImage = QImage();
        if (ConfirmAttached(FConnection, *FSegment))
            xcb_shm_detach(FConnection, FSegment->Id);
        shmdt(FSegment->Memory);
        FSegment.reset();
    }

    xcb_connection_t* FConnection;
    // The store lives inside the window's form.
    QWidget* FWindow;
    xcb_gcontext_t FGc;
    ServerProgress FProgress;
    std::optional<SharedSegment> FSegment;
    QImage FImage;
    std::optional<Unread> FUnread;
};

} // namespace

std::unique_ptr<WindowStore> CreateX11WindowStore(QWidget* window) {
    // The toolkit's connection: its events tell how far the server has read.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !window || !window->windowHandle())
        return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    const auto id = xcb_window_t(window->winId());
    if (!shm || !shm->present || !HoldsImagePixels(c, id))
        return nullptr;
    return std::make_unique<X11WindowStore>(c, window);
}
