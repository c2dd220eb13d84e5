#pragma once
// The desktop's window tree as the window functions see it. The display system's backend
// reads it; tests install an in-memory tree instead.

#include "platform/winapi/WinTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the window functions report about one window.
struct WindowFacts {
    std::wstring ClassName;    // empty when the window has none
    bool Visible = false;      // WS_VISIBLE
    bool Minimized = false;    // WS_MINIMIZE
    std::optional<TRect> Rect; // screen coordinates, frame included; nothing when unreadable
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Top-level windows, top of the stacking order first.
    virtual std::vector<HWND> TopLevelWindows() = 0;
    // Direct children, in the order an enumeration visits them; empty once the window is gone.
    virtual std::vector<HWND> ChildWindows(HWND parent) = 0;
    // Nothing once the window is gone.
    virtual std::optional<WindowFacts> Facts(HWND window) = 0;

    // Bracket an enumeration of the windows under `top` (0: the whole desktop). A backend
    // may read them all at once and answer from that reading until the matching end; calls
    // nest.
    virtual void BeginSnapshot(HWND top) { (void)top; }
    virtual void EndSnapshot() {}
};

// The window system in use: the one installed with SetWindowSystem, else the one the
// default factory makes (the display system's, once the program has chosen it), else an
// empty one.
WindowSystem& CurrentWindowSystem();
// Installs a window system; null goes back to the default. Returns the previous one.
std::unique_ptr<WindowSystem> SetWindowSystem(std::unique_ptr<WindowSystem> system);
// What CurrentWindowSystem makes when none is installed, on first use.
void SetDefaultWindowSystem(std::function<std::unique_ptr<WindowSystem>()> factory);
