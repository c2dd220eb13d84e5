#pragma once
// The display system the program runs on, chosen once at start. Every question whose answer
// depends on it (the desktop's picture and pointer, the window list, how the window manager
// treats a form) goes to the one backend object; nothing outside platform/ asks which
// display system it is.

#include "platform/ui/Clipboard.h"

#include <QPoint>
#include <functional>
#include <memory>
#include <vector>

class Desktop;
class QWidget;
class WindowStore;
class WindowSystem;

class Backend {
public:
    virtual ~Backend() = default;

    // Qt's platform plugin that runs on this display system.
    virtual const char* QtPlatform() const = 0;
    // Whether the toolkit keeps its scaling to the output's scale: forms then draw physical
    // pixels behind logical coordinates. Where it does not, the toolkit's scaling is off
    // and one logical pixel is one physical pixel.
    virtual bool ToolkitFollowsOutputScale() const { return false; }
    // Called once the toolkit runs and before the first form exists. A backend that cannot
    // serve the session throws Exception with one line that says what is missing.
    virtual void Start() {}
    // Called before the toolkit starts by a program whose first need is the screen's
    // picture: a backend that can read it aside starts reading it, for its desktop's first
    // capture. Fails silently: the desktop reports what is wrong when it is asked.
    virtual void CaptureAhead() {}

    virtual std::unique_ptr<Desktop> CreateDesktop() = 0;
    virtual std::unique_ptr<WindowSystem> CreateWindowSystem() = 0;

    // Whether the window system applies a new window state only with the window's next
    // frame, which a form then sends at once.
    virtual bool ShowsStateWithNextFrame() const { return false; }
    // Whether a maximised borderless form also asks for the full-screen state, which keeps
    // panels and docks off it.
    virtual bool FullScreenForMaximised() const { return false; }
    // Where each window lies in the stacking order, counted from the bottom (its top-level
    // window's place); -1 for a window not stacked, and all -1 where nobody can tell.
    virtual std::vector<int> StackingPositions(const std::vector<unsigned long>& windows) {
        return std::vector<int>(windows.size(), -1);
    }
    // Calls restacked from the event loop after the window system restacked top-level
    // windows by itself (most window managers raise a window that is clicked). Only the last
    // call's function is kept.
    virtual void WatchRestacking(std::function<void()> restacked) { (void)restacked; }
    // Whether a borderless form on a borderless owner (a bar or a canvas over the overlay)
    // is drawn inside the owner's window rather than as a window of its own: where a client
    // cannot place its top-level windows, the owner's surface is the one place the program
    // controls. Such a form keeps its bounds in screen coordinates either way.
    virtual bool HostsToolForms() const { return false; }
    // Whether a window must not be taken down while the program still talks to the display
    // system: a released form's window then stays up until the form is freed, and a form
    // freed as the program ends keeps it, for the display system to remove at exit.
    virtual bool KeepsWindowsUntilExit() const { return false; }
    // A store of the program's own for the pixels of a window without windowed controls
    // (WindowStore); null where the toolkit's store serves as well. Called as the window is
    // first shown.
    virtual std::unique_ptr<WindowStore> CreateWindowStore(QWidget* window);
    // Leaves a window out of the taskbar and pager; called before it is first shown.
    virtual void KeepOffTaskbar(QWidget* window) { (void)window; }
    // Asks the window manager to move the window with the pointer, the left button held since
    // the press at rootPointer (screen coordinates). False where nobody offers it.
    virtual bool StartWindowManagerMove(QWidget* window, const QPoint& rootPointer) {
        (void)window;
        (void)rootPointer;
        return false;
    }
    // Keeps the clipboard's image pastable once the program has gone (TClipboard::HandOver).
    virtual TClipboard::THandOver HandOverClipboard(TClipboard& clipboard) {
        (void)clipboard;
        return TClipboard::THandOver::None;
    }
};

// The backend in use: the one TApplication chose at start, else the one that fits the
// platform Qt runs on (tests that start Qt themselves), else an in-memory one before Qt
// runs at all.
Backend& CurrentBackend();
// Chooses the backend from the session before the toolkit starts: Wayland where
// WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says so, else X11. Throws Exception with one
// line when the session's display cannot be reached.
void ChooseSessionBackend();
// Makes the backend the one in use: the session's choice, or one a test sets up.
void UseBackend(std::unique_ptr<Backend> backend);

// An in-memory backend for Qt's offscreen platform: a blank desktop of Qt's screen size
// and no windows.
std::unique_ptr<Backend> CreateOffscreenBackend();
