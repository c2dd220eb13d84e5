#pragma once
// Window enumeration and window facts under their Windows names, answered by the window
// system in use (platform/winapi/WindowSystem.h). On X11 the top-level windows are the root
// window's children, a window's class is the class part of WM_CLASS (for a window manager's
// frame, that of the client inside it) and rectangles are in root coordinates.

#include "platform/winapi/WinTypes.h"

#include <cstdint>

using LONG = std::int32_t;
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

#ifndef FALSE
constexpr BOOL FALSE = 0;
#endif
#ifndef TRUE
constexpr BOOL TRUE = 1;
#endif

constexpr int GWL_STYLE = -16;
constexpr LONG WS_MINIMIZE = 0x20000000;
constexpr LONG WS_VISIBLE = 0x10000000;

// Calls proc for each top-level window, top of the stacking order first, until it returns
// FALSE. Returns FALSE when proc stopped it.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);

// Calls proc for every descendant of parent, each window before its own children, until it
// returns FALSE. A parent of 0 enumerates the top-level windows, as EnumWindows.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);

// Copies the class name, cut to maxCount - 1 characters and zero-terminated, and returns
// its length. A window without a class or one that is gone gives 0 and an empty string.
int GetClassNameW(HWND window, wchar_t* className, int maxCount);

// GWL_STYLE gives WS_VISIBLE and WS_MINIMIZE; anything else, or a window that is gone, 0.
LONG GetWindowLongW(HWND window, int index);

// FALSE, leaving rect alone, when the rectangle cannot be read.
BOOL GetWindowRect(HWND window, TRect* rect);
