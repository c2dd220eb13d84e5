#pragma once
// The program on a known desktop, as its user meets it: a display server of a given size
// with a desktop picture of known pixels, a window manager where a test asks for one, the
// pointer and the keys, the screen read back, and the clipboard as another client pastes
// it. Desktop tests reach the display system only through this class; X11 is its one
// implementation so far (Xvfb, or Xorg with the dummy driver where monitors are placed).

#include "tests/support/ChildProcess.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DesktopOptions {
    int Width = 1024;
    int Height = 768;
    bool WindowManager = false;
    // The test places monitors itself: the screen may then grow up to Width x Height.
    bool Monitors = false;
};

// The pointer's picture as the desktop shows it.
struct DesktopCursor {
    int Width = 0, Height = 0, HotX = 0, HotY = 0;
    std::vector<std::uint32_t> Pixels; // ARGB
};

// A top-level window that a program shows on the desktop.
struct DesktopWindow {
    unsigned long Id = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
};

class ProgramDesktop {
public:
    // The server (with the window manager, when asked) serves this process and the programs
    // it starts until the desktop is destroyed.
    static std::unique_ptr<ProgramDesktop> Start(const DesktopOptions& options = {});
    virtual ~ProgramDesktop() = default;

    // The picture as the desktop's background from the screen's top-left corner; a null
    // image leaves the desktop black.
    virtual void ShowPicture(const QImage& picture) = 0;
    virtual void StartWindowManager() = 0;
    virtual void StopWindowManager() = 0;
    virtual bool HasWindowManager() const = 0;
    // The window manager and panel of an XFCE session in place of the plain window manager:
    // xfwm4 compositing, xfce4-panel 27 pixels high along the bottom edge, on a session bus
    // of their own. Returns once the panel has taken its edge; StopWindowManager ends both.
    virtual void StartPanelSession() = 0;
    // MATE's window manager, marco, with its compositor in place of the plain window manager:
    // its frames reach past what shows, by borders to resize by that nobody sees.
    virtual void StartMarco() = 0;
    // Panels along the left and bottom edges that the desktop leaves out of its work area,
    // as a taskbar is; 0, 0 takes them away. Returns once the desktop publishes the work
    // area that remains.
    virtual void ReserveEdges(int left, int bottom) = 0;

    // The program under test (or the one at path) started on this desktop; environment as
    // ChildProcess takes it.
    std::unique_ptr<ChildProcess> StartProgram(const QStringList& environment = {},
                                               const QStringList& arguments = {},
                                               const std::string& path = {});

    // A GTK 3 window such as GNOME-style programs show: a header bar for its title bar, a
    // shadow margin drawn by the client around what the user sees, and content of one plain
    // colour. It asks for its visible top-left corner at `at` and content of `content` below
    // the header bar; the window manager has the last word. Closes when the returned process
    // ends.
    std::unique_ptr<ChildProcess> StartHeaderBarWindow(const QString& title, QPoint at,
                                                       QSize content, QRgb colour);

    // Input as the user gives it; each call returns once the server has it.
    virtual void MoveTo(int x, int y) = 0;
    virtual void Press(int button = 1) = 0;
    virtual void Release(int button = 1) = 0;
    // count clicks in a row, intervalMs apart: 2 is a double click.
    virtual void Click(int button = 1, int count = 1, int intervalMs = 50) = 0;
    // A drag with the left button from one place to another, by way of the middle.
    void Drag(int fromX, int fromY, int toX, int toY) {
        MoveTo(fromX, fromY);
        Press();
        MoveTo((fromX + toX) / 2, (fromY + toY) / 2);
        MoveTo(toX, toY);
        Release();
    }
    void ClickAt(int x, int y) {
        MoveTo(x, y);
        Click();
    }
    // Key names separated by spaces, each pressed and released in turn: "ctrl+a Return".
    virtual void Keys(const QString& names) = 0;
    virtual void Type(const QString& text, int intervalMs = 12) = 0;
    // Makes another program's window the active one, as a task switcher does.
    virtual void Activate(unsigned long window) = 0;

    // The whole screen as it shows now, Format_RGB32.
    virtual QImage Screenshot() = 0;
    // What another client gets from the clipboard in this format; empty when nobody serves.
    virtual QByteArray Paste(const char* mimeType) = 0;
    // The pasted image, Format_RGB32; null when none came.
    QImage PastedImage(const char* mimeType = "image/png");
    virtual bool ClipboardHeld() = 0;
    // Takes the clipboard and lets it go: nobody holds it when this returns.
    virtual void TakeClipboard() = 0;

    // The pointer's picture now; nothing when the desktop does not tell.
    virtual std::optional<DesktopCursor> PointerCursor() = 0;

    // A visible window with exactly this title.
    virtual std::optional<DesktopWindow> FindWindow(const QString& title) = 0;
    // What the user sees of a top-level window: the client with the decoration that the
    // window manager reports around it, without the shadow margin the client draws itself.
    // Nothing when it is not shown.
    virtual std::optional<DesktopWindow> ShownFrame(unsigned long window) = 0;
    // The window that has the keyboard; 0 for none.
    virtual unsigned long FocusedWindow() = 0;
    // The windows that stand as docks (panels) on the desktop now.
    virtual std::vector<unsigned long> DockWindows() = 0;
    // Where the window stands in the stacking order, counted from the bottom: the place of
    // its top-level window (a frame, or the window itself); -1 when it is gone.
    virtual int StackingPlace(unsigned long window) = 0;
    // Whether a pop-up (a menu, a list) is up, holding the keyboard. Looking holds the
    // keyboard and the pointer for an instant: wait for the pop-up's window first
    // (UnmanagedWindows), so that its own grab cannot come in that instant.
    virtual bool PopupShown() = 0;
    // The viewable windows that window managers leave alone: the overlay, its forms, pop-ups.
    virtual std::vector<unsigned long> UnmanagedWindows() = 0;
    // Whether the window's shape covers the point (window coordinates).
    virtual bool ShapeCovers(unsigned long window, int x, int y) = 0;
    // Whether the window asks to be left out of the taskbar.
    virtual bool SkipsTaskbar(unsigned long window) = 0;
};
