#pragma once
// Keeping a window off the taskbar, as a window owned by another window is on the original
// platform.

class QWidget;

// Asks the desktop to leave the window out of its taskbar and pager. Call it before the
// window is first mapped; nothing where the platform has no taskbar hints.
void X11KeepOffTaskbar(QWidget* window);
