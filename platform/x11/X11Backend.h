#pragma once
// The X11 backend: the root window's picture, its children as the window list, EWMH hints
// for the window manager, the program's windows stacked as the server reports them.

#include "platform/ui/Backend.h"

// Throws Exception with one line when the display that $DISPLAY names cannot be reached.
std::unique_ptr<Backend> CreateX11Backend();
