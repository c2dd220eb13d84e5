#pragma once
// The desktop the program sees: the primary screen's size and pixels and the pointer.
// The display system's backend supplies it; tests install an in-memory desktop instead.

#include "platform/winapi/WinTypes.h"

#include <QImage>
#include <QSize>
#include <memory>
#include <optional>

class Desktop {
public:
    virtual ~Desktop() = default;
    // Physical pixels of the primary screen.
    virtual QSize PrimaryScreenSize() = 0;
    // Where the primary screen's top-left lies for the window system: screen coordinates
    // plus this are the window system's (Qt's global) coordinates.
    virtual TPoint PrimaryOrigin() { return {}; }
    // A copy of the primary screen, Format_RGB32.
    virtual QImage CapturePrimaryScreen() = 0;
    // Starts reading the primary screen while the caller goes on; the next
    // CapturePrimaryScreen() gives that picture. A desktop that cannot read it aside reads
    // it when asked.
    virtual void CaptureAhead() {}
    virtual TPoint CursorPos() = 0;
    // Asks the window manager to keep a top-level window above others, or no longer.
    virtual void KeepAbove(unsigned long window, bool above) {
        (void)window;
        (void)above;
    }
    // The primary screen less what panels reserve; the whole screen by default.
    virtual TRect WorkArea() {
        const QSize size = PrimaryScreenSize();
        return {0, 0, size.width(), size.height()};
    }
};

// The desktop in use: the one installed with SetDesktop, else the backend's.
Desktop& CurrentDesktop();
void SetDesktop(std::unique_ptr<Desktop> desktop);
// Where screen (0, 0) lies in the window system's coordinates: the current desktop's
// primary origin.
TPoint ScreenOrigin();

// An in-memory desktop for tests: a given screen image and a settable pointer.
class MemoryDesktop : public Desktop {
public:
    explicit MemoryDesktop(QImage screen) : FScreen(std::move(screen)) {}
    QSize PrimaryScreenSize() override { return FScreen.size(); }
    QImage CapturePrimaryScreen() override { return FScreen.convertToFormat(QImage::Format_RGB32); }
    TPoint CursorPos() override { return FCursor; }
    void SetCursorPos(TPoint p) { FCursor = p; }
    TRect WorkArea() override {
        return FWorkArea ? *FWorkArea : TRect{0, 0, FScreen.width(), FScreen.height()};
    }
    // Panels reserve the rest of the screen.
    void SetWorkArea(TRect area) { FWorkArea = area; }

private:
    QImage FScreen;
    TPoint FCursor;
    std::optional<TRect> FWorkArea;
};

// An RGB32 image of the given size with its pixels left as they are, in memory that the
// kernel may map in 2 MiB pages: the first touch of each small page costs a fault, and a
// 4K screen spans eight thousand of them.
QImage NewScreenImage(int width, int height);
