#pragma once
// Windows at known places for desktop tests: an X client of its own on $DISPLAY that opens
// plain windows with the properties a toolkit would set, and a window manager (openbox) to
// run in the test's display.

#include "platform/winapi/WinTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

struct TestWindowLayout {
    int X = 0; // outer corner of the border, in the parent's coordinates
    int Y = 0;
    int Width = 100; // inside the border
    int Height = 100;
    int Border = 0;
    std::optional<std::string> Class; // class part of WM_CLASS; nothing: no WM_CLASS at all
    xcb_window_t Parent = 0;          // 0: the root window
    bool Map = true;
    bool InputOnly = false;
    std::uint32_t Color = 0x808080; // background pixel, 0xRRGGBB
    // Shadow margin the client draws itself (left, right, top, bottom).
    std::optional<std::array<std::uint32_t, 4>> GtkFrameExtents;
    // Asks a window manager for no decorations, as client-side decorated windows do.
    bool Undecorated = false;
};

// A top-level window of the class at a place, with a solid background colour.
inline TestWindowLayout WindowAt(const char* cls, int x, int y, int width, int height,
                                 std::uint32_t color = 0x808080) {
    TestWindowLayout layout;
    layout.Class = cls;
    layout.X = x;
    layout.Y = y;
    layout.Width = width;
    layout.Height = height;
    layout.Color = color;
    return layout;
}

// The same layout as a child of parent, at its place inside the parent.
inline TestWindowLayout ChildOf(xcb_window_t parent, TestWindowLayout layout) {
    layout.Parent = parent;
    return layout;
}

class TestWindows {
public:
    TestWindows();  // connects to $DISPLAY; throws when it cannot
    ~TestWindows(); // destroys every window it opened, then disconnects
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    // Opens a window; a top-level one asks a window manager for exactly this place.
    xcb_window_t Open(const TestWindowLayout& layout);
    void Close(xcb_window_t window);
    // Minimises a window: through the window manager when one runs, otherwise by marking it
    // iconic (WM_STATE) as a window manager would.
    void Iconify(xcb_window_t window);
    // Sets a client's ICCCM WM_STATE (1 normal, 3 iconic) as a window manager would.
    void SetWmState(xcb_window_t window, std::uint32_t state);
    // Marks a window hidden in _NET_WM_STATE as a window manager would.
    void MarkHidden(xcb_window_t window);
    // Reports the decoration around a client (left, right, top, bottom) in
    // _NET_FRAME_EXTENTS, as a window manager would.
    void SetFrameExtents(xcb_window_t window, const std::array<std::uint32_t, 4>& extents);
    // Waits until the server has handled every request sent so far.
    void Sync();

    // Whether a window manager runs on the display.
    bool HasWindowManager();
    // The top-level window that holds a window: its frame under a reparenting window
    // manager, the window itself otherwise.
    xcb_window_t TopLevelOf(xcb_window_t window);
    // The window's outer rectangle (border included) in root coordinates, as the server says.
    TRect RootRect(xcb_window_t window);
    // _NET_FRAME_EXTENTS (left, right, top, bottom) that the window manager set.
    std::optional<std::array<std::uint32_t, 4>> FrameExtents(xcb_window_t window);
    bool Viewable(xcb_window_t window);
    // ICCCM WM_STATE of a client: 1 normal, 3 iconic; nothing when unset.
    std::optional<std::uint32_t> WmState(xcb_window_t window);

    xcb_connection_t* Connection() const { return FConnection; }
    xcb_window_t Root() const { return FRoot; }
    xcb_atom_t Atom(const char* name);

private:
    void SetCardinals(xcb_window_t window, const char* property, const char* type,
                      const std::uint32_t* values, int count);

    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
    std::vector<xcb_window_t> FOpened; // top-level ones; children go with them
};

// Polls until the condition holds; false when it still does not after a generous while
// (the window manager reacts asynchronously).
bool WaitFor(const std::function<bool()>& condition);

// A window manager on $DISPLAY, openbox unless the command names another, started and
// framing windows on construction, stopped on destruction.
class WindowManager {
public:
    explicit WindowManager(std::vector<std::string> command = {"openbox", "--sm-disable"});
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    pid_t FPid = -1;
};
