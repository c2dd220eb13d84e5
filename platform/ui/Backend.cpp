/*
 * Holds the one backend in use and picks one when none has been set. ChooseSessionBackend decides
 * from the environment; failing that, CurrentBackend decides from Qt's platform name on its first
 * call with Qt running, and keeps the result. Both paths go through UseBackend, which also ties
 * the default window system to the current backend.
 */
#include "platform/ui/Backend.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/WindowStore.h"
#include "platform/wayland/WaylandBackend.h"
#include "platform/winapi/WindowSystem.h"
#include "platform/winapi/WindowSystem_memory.h"
#include "platform/x11/X11Backend.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <cstring>

std::unique_ptr<WindowStore> Backend::CreateWindowStore(QWidget*) {
    return nullptr;
}

namespace {

class OffscreenBackend : public Backend {
public:
    const char* QtPlatform() const override { return "offscreen"; }
    std::unique_ptr<Desktop> CreateDesktop() override {
        const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
        // With no screen to ask, the picture is 800 by 600.
        QImage blank(screen ? screen->size() : QSize(800, 600), QImage::Format_RGB32);
        blank.fill(Qt::black);
        return std::make_unique<MemoryDesktop>(blank);
    }
    std::unique_ptr<WindowSystem> CreateWindowSystem() override {
        return std::make_unique<MemoryWindowSystem>();
    }
};

std::unique_ptr<Backend>& Chosen() {
    static std::unique_ptr<Backend> backend;
    return backend;
}

bool WaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // An empty WAYLAND_DISPLAY counts as unset; the session type can still select Wayland.
    return (wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0);
}

// For a toolkit that was started without asking the session first.
std::unique_ptr<Backend> BackendForQtPlatform() {
    const QString platform = qGuiApp ? QGuiApplication::platformName() : QString();
    if (platform == QLatin1String("xcb"))
        return CreateX11Backend();
    if (platform == QLatin1String("wayland"))
        return CreateWaylandBackend();
    return CreateOffscreenBackend();
}

} // namespace

// Destroys the previous backend, so a reference from CurrentBackend must not be kept across this
// call.
void UseBackend(std::unique_ptr<Backend> backend) {
    Chosen() = std::move(backend);
    // Looks the backend up when called rather than capturing it, so a later replacement is
    // followed.
    SetDefaultWindowSystem([] { return CurrentBackend().CreateWindowSystem(); });
}

Backend& CurrentBackend() {
    if (!Chosen() && !qGuiApp) {
        // Nothing to decide by yet: the choice waits for the toolkit.
        static OffscreenBackend beforeQt;
        return beforeQt;
    }
    if (!Chosen())
        UseBackend(BackendForQtPlatform());
    return *Chosen();
}

void ChooseSessionBackend() {
    UseBackend(WaylandSession() ? CreateWaylandBackend() : CreateX11Backend());
}

std::unique_ptr<Backend> CreateOffscreenBackend() {
    return std::make_unique<OffscreenBackend>();
}
