/*
 * Connects the program's backend interface to the X11 platform functions. CreateX11Backend checks
 * that the display answers before it makes the object, so a bad DISPLAY ends in an Exception
 * rather than a backend. Most methods forward straight to an X11 function; the only state kept is
 * a desktop that CaptureAhead may leave for CreateDesktop to hand out.
 */
#include "platform/x11/X11Backend.h"

#include "platform/ui/SysUtils.h"
#include "platform/x11/X11ClipboardHandOver.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11DisplayProbe.h"
#include "platform/x11/X11Stacking.h"
#include "platform/x11/X11Taskbar.h"
#include "platform/x11/X11WindowMove.h"
#include "platform/x11/X11WindowStore.h"
#include "platform/x11/X11WindowSystem.h"

#include <cstdlib>

namespace {

class X11Backend : public Backend {
public:
    // The clipboard hand-over reaches the server through Qt's X11 connection, which other Qt
    // platforms do not provide.
    const char* QtPlatform() const override { return "xcb"; }
    void CaptureAhead() override {
        try {
            FDesktop = CreateX11Desktop();
            FDesktop->CaptureAhead();
        } catch (const Exception&) {
            // A desktop whose capture threw is dropped, so CreateDesktop starts afresh and its
            // caller sees any new error.
            FDesktop.reset();
        }
    }
    std::unique_ptr<Desktop> CreateDesktop() override {
        // The move empties FDesktop: the early capture is handed out once, and a later call makes
        // a new desktop.
        return FDesktop ? std::move(FDesktop) : CreateX11Desktop();
    }
    std::unique_ptr<WindowSystem> CreateWindowSystem() override { return CreateX11WindowSystem(); }
    bool FullScreenForMaximised() const override { return true; }
    std::vector<int> StackingPositions(const std::vector<unsigned long>& windows) override {
        return X11StackingPositions(windows);
    }
    void WatchRestacking(std::function<void()> restacked) override {
        X11WatchRestacking(std::move(restacked));
    }
    std::unique_ptr<WindowStore> CreateWindowStore(QWidget* window) override {
        return CreateX11WindowStore(window);
    }
    void KeepOffTaskbar(QWidget* window) override { X11KeepOffTaskbar(window); }
    bool StartWindowManagerMove(QWidget* window, const QPoint& rootPointer) override {
        return X11StartWindowManagerMove(window, rootPointer);
    }
    // Runs the event loop while it waits, so the application object must still exist.
    TClipboard::THandOver HandOverClipboard(TClipboard& clipboard) override {
        return X11HandOverClipboard(clipboard);
    }

private:
    // The desktop made before the toolkit started, reading the screen.
    std::unique_ptr<Desktop> FDesktop;
};

} // namespace

std::unique_ptr<Backend> CreateX11Backend() {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, so the message below never quotes a blank name.
    if (!display || !*display)
        throw Exception(QStringLiteral("cannot open the X11 display: DISPLAY is not set; this "
                                       "program needs an X11 or a Wayland desktop."));
    if (!X11DisplayReachable())
        throw Exception(
            QStringLiteral("cannot open the X11 display %1.").arg(QString::fromLocal8Bit(display)));
    return std::make_unique<X11Backend>();
}
