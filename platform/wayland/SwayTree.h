#pragma once
// The windows that sway shows, read from its tree (the reply to GET_TREE): each view that is
// visible now, with its content rectangle (sway's border and title bar left out), top of the
// stacking order first.

#include "platform/winapi/WinTypes.h"

#include <QJsonObject>
#include <string>
#include <vector>

struct SwayWindow {
    HWND Id = 0;            // sway's node id
    std::wstring ClassName; // the Wayland app id, or the class of an XWayland window
    // Physical pixels of the primary output, from its top-left corner: where the window
    // stands in the picture taken of that output.
    TRect Rect;
};

// The windows of the tree, those of the process ownPid left out. The primary output is the
// first one the tree lists, as it is the first the compositor announces.
std::vector<SwayWindow> SwayWindowsOf(const QJsonObject& tree, qint64 ownPid);
