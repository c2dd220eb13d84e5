#pragma once
// The window list of the display that $DISPLAY names, read over Qt's connection where Qt
// runs on X11 (XcbConnection.h). Without a display it has no windows.

#include "platform/winapi/WindowSystem.h"

std::unique_ptr<WindowSystem> CreateX11WindowSystem();
