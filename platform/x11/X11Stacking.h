#pragma once
// The stacking order of the program's top-level windows as the window system keeps it, and
// word of changes to it that the program did not make: most window managers raise a window
// that is clicked.

#include <functional>
#include <vector>

// Where each window lies in the stacking order, counted from the bottom: the place of its
// top-level window (a window manager's frame, or the window itself). -1 for a window the
// window system does not stack; all -1 where the platform cannot tell.
std::vector<int> X11StackingPositions(const std::vector<unsigned long>& windows);

// Calls restacked from the event loop after the window system has restacked top-level
// windows, once for each batch of changes. Only the last call's function is kept; nothing
// happens where the platform does not report restacking.
void X11WatchRestacking(std::function<void()> restacked);
