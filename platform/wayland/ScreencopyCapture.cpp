/*
 * Asks the compositor for one frame of the primary output and turns it into an opaque QImage.
 * CopyPrimaryOutput checks the connection and requests the frame; CopyFrame then dispatches events
 * until the frame's layout is known, lets the compositor fill a ShmBuffer of that size, and waits
 * again for the outcome. The listener functions run inside that dispatching and only write to one
 * FrameState, which the waits test. FrameImage comes last, since it may take the pixels out of the
 * buffer.
 */
#include "platform/wayland/ScreencopyCapture.h"

#include "platform/ui/Desktop.h"
#include "platform/wayland/WaylandConnection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// What the compositor tells about one frame, in the order it tells it.
struct FrameState {
    uint32_t Format = 0;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    bool Offered = false;
    uint32_t Flags = 0;
    bool Ready = false;
    bool Failed = false;
};

void OnBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
              uint32_t height, uint32_t stride) {
    // Assigning the whole struct also puts Flags, Ready and Failed back to their defaults, so this
    // relies on the buffer event coming before the others.
    auto* frame = static_cast<FrameState*>(data);
    *frame = FrameState{format, int(width), int(height), int(stride), true};
}

void OnFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<FrameState*>(data)->Flags = flags;
}

void OnReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<FrameState*>(data)->Ready = true;
}

void OnFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<FrameState*>(data)->Failed = true;
}

// The order of the entries is the protocol's order of events. WaylandConnection binds version 1,
// so events of later versions need no entry here.
const zwlr_screencopy_frame_v1_listener FrameListener{OnBuffer, OnFlags, OnReady, OnFailed};

// A buffer in shared memory that the compositor copies into.
class ShmBuffer {
public:
    // On any failure FBuffer stays null, which is what CopyFrame tests. The size follows the
    // stride, not the width: 1080 rows of 7680 bytes make 8294400.
    ShmBuffer(wl_shm* shm, const FrameState& frame)
        : FSize(std::size_t(frame.Stride) * frame.Height) {
        const int fd = memfd_create("tolva-screencopy", MFD_CLOEXEC);
        if (fd < 0)
            return;
        // A new memfd is empty; touching mapped pages past its end would raise SIGBUS.
        if (ftruncate(fd, off_t(FSize)) == 0) {
            void* data = mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            FData = data == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(data);
        }
        if (FData) {
            wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(FSize));
            FBuffer = wl_shm_pool_create_buffer(pool, 0, frame.Width, frame.Height, frame.Stride,
                                                frame.Format);
            // The buffer keeps the pool's memory in use on the compositor's side, so the pool can
            // go at once.
            wl_shm_pool_destroy(pool);
        }
        close(fd);
    }
    ~ShmBuffer() {
        if (FBuffer)
            wl_buffer_destroy(FBuffer);
        // Null after TakeAsOpaqueImage, when the image owns the mapping and unmapping here would
        // pull the pixels from under it.
        if (FData)
            munmap(const_cast<uint8_t*>(FData), FSize);
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* Buffer() const { return FBuffer; }
    const uint8_t* Data() const { return FData; }

    // The pixels, made opaque, as an image of their own, which unmaps them when its last copy
    // goes; the buffer keeps nothing. Only for a frame in Qt's layout.
    QImage TakeAsOpaqueImage(const FrameState& frame) {
        auto* pixels = const_cast<uint8_t*>(FData);
        FData = nullptr;
        for (int y = 0; y < frame.Height; ++y) {
            // Rows are stepped in bytes by the stride, which may exceed Width * 4. InQtLayout has
            // made sure it is a multiple of 4, so each row is aligned for uint32_t.
            auto* row = reinterpret_cast<uint32_t*>(pixels + std::size_t(y) * frame.Stride);
            for (int x = 0; x < frame.Width; ++x)
                row[x] |= 0xff000000u;
        }
        return QImage(pixels, frame.Width, frame.Height, frame.Stride, QImage::Format_RGB32, Unmap,
                      new Mapping{pixels, FSize});
    }

private:
    struct Mapping {
        void* Base;
        std::size_t Length;
    };
    static void Unmap(void* info) {
        const auto* mapping = static_cast<Mapping*>(info);
        munmap(mapping->Base, mapping->Length);
        delete mapping;
    }

    std::size_t FSize;
    const uint8_t* FData = nullptr;
    wl_buffer* FBuffer = nullptr;
};

// CopyRow tells these four apart only by where red lies, so another format needs a case there too.
bool SupportedFormat(uint32_t format) {
    return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 ||
           format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

// The 32-bit formats keep red either above or below green; the copy is always opaque.
void CopyRow(const uint32_t* from, QRgb* to, int width, uint32_t format) {
    const bool redLow = format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
    for (int x = 0; x < width; ++x) {
        const uint32_t p = from[x];
        // For XBGR, 0x00332211 has red 0x11 in the low byte and becomes 0xff112233; for XRGB only
        // the top byte is set.
        to[x] = redLow ? qRgb(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff) : (p | 0xff000000u);
    }
}

// XRGB and ARGB lie in memory as Qt's RGB32 does; only the unused byte may differ.
bool InQtLayout(const FrameState& frame) {
    // The image built on the mapping reads its rows top to bottom, so an inverted frame has to go
    // through CopiedFrameImage.
    return (frame.Format == WL_SHM_FORMAT_XRGB8888 || frame.Format == WL_SHM_FORMAT_ARGB8888) &&
           !(frame.Flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) && frame.Stride % 4 == 0;
}

QImage CopiedFrameImage(const ShmBuffer& buffer, const FrameState& frame) {
    QImage image = NewScreenImage(frame.Width, frame.Height);
    const bool bottomFirst = frame.Flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    for (int y = 0; y < frame.Height; ++y) {
        // Inverted, with 1080 rows: image row 0 comes from source row 1079.
        const int source = bottomFirst ? frame.Height - 1 - y : y;
        CopyRow(
            reinterpret_cast<const uint32_t*>(buffer.Data() + std::size_t(source) * frame.Stride),
            reinterpret_cast<QRgb*>(image.scanLine(y)), frame.Width, frame.Format);
    }
    return image;
}

// The screen's picture, opaque. Where the compositor's layout is Qt's, the shared buffer
// itself becomes the image: a screen-sized copy costs more than the copy's pixels, as fresh
// memory is cleared page by page before the first write.
QImage FrameImage(ShmBuffer& buffer, const FrameState& frame) {
    return InQtLayout(frame) ? buffer.TakeAsOpaqueImage(frame) : CopiedFrameImage(buffer, frame);
}

// Tests before it blocks, since an earlier dispatch may already have brought the awaited event.
// False means the connection broke.
template <class Done> bool DispatchUntil(wl_display* display, Done done) {
    while (!done())
        if (wl_display_dispatch(display) < 0)
            return false;
    return true;
}

QImage CopyFrame(const WaylandConnection& connection, zwlr_screencopy_frame_v1* handle,
                 FrameState& frame, QString& failure) {
    wl_display* display = connection.Display();
    // Failed ends the wait too, as no buffer event would follow it. Dispatching also sends the
    // queued capture request, so there is no separate flush.
    if (!DispatchUntil(display, [&] { return frame.Offered || frame.Failed; }) || frame.Failed) {
        failure = QStringLiteral("the compositor could not start a screen copy");
        return {};
    }
    if (!SupportedFormat(frame.Format)) {
        failure = QStringLiteral("the compositor's screen copy comes in pixel format 0x%1")
                      .arg(frame.Format, 8, 16, QLatin1Char('0'));
        return {};
    }
    ShmBuffer buffer(connection.Shm(), frame);
    if (!buffer.Buffer()) {
        failure = QStringLiteral("no shared memory for a screen copy of %1 x %2")
                      .arg(frame.Width)
                      .arg(frame.Height);
        return {};
    }
    zwlr_screencopy_frame_v1_copy(handle, buffer.Buffer());
    if (!DispatchUntil(display, [&] { return frame.Ready || frame.Failed; }) || frame.Failed) {
        failure = QStringLiteral("the compositor's screen copy failed");
        return {};
    }
    return FrameImage(buffer, frame);
}

} // namespace

QImage CopyPrimaryOutput(const WaylandConnection& connection, QString& failure) {
    if (!connection.Display()) {
        failure = connection.Failure();
        return {};
    }
    if (!connection.ScreencopyManager()) {
        failure = QStringLiteral("the compositor offers no wlr-screencopy");
        return {};
    }
    if (!connection.PrimaryOutput() || !connection.Shm()) {
        failure = QStringLiteral("the compositor announces no output");
        return {};
    }
    FrameState frame;
    zwlr_screencopy_frame_v1* handle = zwlr_screencopy_manager_v1_capture_output(
        connection.ScreencopyManager(), 0, connection.PrimaryOutput());
    // The request is only queued so far and events are first handled in CopyFrame, so the listener
    // is in place in time. It writes into frame, which must outlive the handle.
    zwlr_screencopy_frame_v1_add_listener(handle, &FrameListener, &frame);
    QImage image = CopyFrame(connection, handle, frame, failure);
    zwlr_screencopy_frame_v1_destroy(handle);
    return image;
}
