#include "platform/wayland/WaylandBackend.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/SysUtils.h"
#include "platform/wayland/SwayWindowSystem.h"
#include "platform/wayland/WaylandCapture.h"
#include "platform/wayland/WaylandClipboardHandOver.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/winapi/WindowSystem_memory.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <cstring>

namespace {

// TOLVA_WAYLAND_CAPTURE=screencopy or =portal keeps the capture to that one route; unset,
// the screen copy is tried first.
WaylandCaptureRoutes RoutesFromEnvironment() {
    const char* only = std::getenv("TOLVA_WAYLAND_CAPTURE");
    WaylandCaptureRoutes routes;
    if (only && std::strcmp(only, "screencopy") == 0)
        routes.Portal = false;
    else if (only && std::strcmp(only, "portal") == 0)
        routes.Screencopy = false;
    return routes;
}

// The screen as it was when the program started: a Wayland client cannot read it again
// once its own overlay covers it.
class FrozenDesktop : public Desktop {
public:
    explicit FrozenDesktop(QImage picture) : FPicture(std::move(picture)) {}
    QSize PrimaryScreenSize() override { return FPicture.size(); }
    QImage CapturePrimaryScreen() override { return FPicture; }
    // Clients hear of the pointer only over their own surfaces: until the overlay is up
    // this is where Qt last saw it. In physical pixels, as the picture.
    TPoint CursorPos() override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QPoint p =
            (QPointF(QCursor::pos()) * (screen ? screen->devicePixelRatio() : 1.0)).toPoint();
        return {p.x(), p.y()};
    }

private:
    QImage FPicture;
};

// Where the compositor draws the windows' frames, the toolkit draws none either; but to ask
// whether it could, it loads the whole GL stack with the first window, a large part of the
// time to the first frame. Told before the toolkit starts, which reads it once.
void LeaveFramesToCompositor(const WaylandConnection& connection) {
    if (connection.DrawsWindowFrames())
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

class WaylandBackend : public Backend {
public:
    const char* QtPlatform() const override { return "wayland"; }
    // The compositor scales a surface by the output's scale unless the client gives it
    // physical pixels: without the toolkit's scaling the frozen picture would be blurred.
    bool ToolkitFollowsOutputScale() const override { return true; }
    void Start() override { FPicture = CaptureWaylandPrimaryOutput(RoutesFromEnvironment()).Image; }
    std::unique_ptr<Desktop> CreateDesktop() override {
        return std::make_unique<FrozenDesktop>(FPicture);
    }
    // No core protocol lists other clients' windows; sway tells of them over its IPC.
    // Elsewhere the list is empty: a click takes no window.
    std::unique_ptr<WindowSystem> CreateWindowSystem() override {
        const char* swaySocket = std::getenv("SWAYSOCK");
        if (swaySocket && *swaySocket)
            return CreateSwayWindowSystem(swaySocket);
        return std::make_unique<MemoryWindowSystem>();
    }
    bool FullScreenForMaximised() const override { return true; }
    bool ShowsStateWithNextFrame() const override { return true; }
    // A client cannot place its top-level windows: the compositor would put the tool forms
    // in the middle of the output, over the region. The overlay's surface hosts them.
    bool HostsToolForms() const override { return true; }
    // Taking a window down races with the toolkit's event threads: Qt destroys the window's
    // pending frame callback on this thread while its frame-event thread may be destroying
    // the same one (libwayland then aborts), and libwayland never frees a surface that an
    // event still queued names. At exit the compositor removes the windows with the
    // connection.
    bool KeepsWindowsUntilExit() const override { return true; }
    TClipboard::THandOver HandOverClipboard(TClipboard& clipboard) override {
        return WaylandHandOverClipboard(clipboard);
    }

private:
    QImage FPicture;
};

} // namespace

std::unique_ptr<Backend> CreateWaylandBackend() {
    const WaylandConnection connection;
    if (!connection.Display())
        throw Exception(
            QStringLiteral("cannot reach the Wayland compositor: %1.").arg(connection.Failure()));
    LeaveFramesToCompositor(connection);
    return std::make_unique<WaylandBackend>();
}
