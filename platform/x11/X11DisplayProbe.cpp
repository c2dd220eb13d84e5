#include "platform/x11/X11DisplayProbe.h"

#include <xcb/xcb.h>

bool X11DisplayReachable() {
    // A connection of its own: Qt has not started yet, and would abort without a display.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return reachable;
}
