#pragma once
// The desktop on a Wayland compositor: the primary output's size and picture. The pointer's
// place is not told to clients that have no surface under it, so it reads as the origin
// until the overlay is up.

#include "platform/ui/Desktop.h"
#include "platform/wayland/WaylandCapture.h"

#include <memory>

std::unique_ptr<Desktop> CreateWaylandDesktop(const WaylandCaptureRoutes& routes = {});
