#pragma once
// The Wayland backend: the picture taken once at start (wlroots' screen copy, else the
// desktop portal), the overlay a full-screen surface, no window list yet.

#include "platform/ui/Backend.h"

// Throws Exception with one line when no compositor answers on WAYLAND_DISPLAY.
std::unique_ptr<Backend> CreateWaylandBackend();
