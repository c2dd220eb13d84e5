#pragma once
// The window manager's own move of a top-level window, as a press on a caption starts it.

#include <QPoint>

class QWidget;

// Asks the window manager to move the window with the pointer, the left button held since
// the press at rootPointer (screen coordinates). False where no window manager offers it.
bool X11StartWindowManagerMove(QWidget* window, const QPoint& rootPointer);
