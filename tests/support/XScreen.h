#pragma once
// The screen as another X client sees it, for desktop tests: a desktop picture of known
// pixels, the screen read back, the clipboard's owner and the focus, and input through
// xdotool.

#include <QImage>
#include <QString>
#include <xcb/xcb.h>

#include <vector>

// A picture on the root window's background: a desktop of known pixels.
class DesktopPicture {
public:
    explicit DesktopPicture(const QImage& picture);
    ~DesktopPicture();
    DesktopPicture(const DesktopPicture&) = delete;
    DesktopPicture& operator=(const DesktopPicture&) = delete;

private:
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FWindow = 0;
    xcb_pixmap_t FPixmap = 0;
};

// The root window's pixels, Format_RGB32.
QImage GrabScreen();
// The owner of the CLIPBOARD selection; 0 for none.
xcb_window_t ClipboardOwner();
// Takes the CLIPBOARD selection with a window of its own and lets it go: whoever held it
// has lost it, and nobody holds it, when this returns.
void TakeClipboard();
// The window that has the keyboard focus; 0 for none.
xcb_window_t InputFocus();
// Whether a client holds the keyboard with a grab: keys go to it wherever the focus is.
bool KeyboardHeld();
// The windows that window managers leave alone (the overlay, its tool forms, pop-ups) that
// are viewable now.
std::vector<xcb_window_t> UnmanagedWindowsShown();
// Whether a pop-up window (a menu, a list) is up: viewable, left alone by window managers,
// holding the keyboard and the pointer. Looking holds both for an instant where nobody
// holds them: a pop-up grabbing them just then would fail, so wait for its window first.
bool PopupWindowShown();

// Runs xdotool with the arguments on $DISPLAY and waits for it.
void Xdo(const QString& arguments);
