/*
 * Connects to the compositor and gathers the globals the backend needs. The constructor checks the
 * environment, connects and makes two round trips, during which the listeners below pass events on
 * to Announce and SetOutputMode through the object's own pointer. Trouble on the way is left as
 * text in FFailure, not thrown.
 */
#include "platform/wayland/WaylandConnection.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <wayland-client.h>

namespace {

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    static_cast<WaylandConnection*>(data)->Announce(registry, name, interface, version);
}

// Empty, yet needed: libwayland aborts when an event arrives for a null listener entry. The same
// goes for the empty output handlers.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};

void OnGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                const char*, int32_t) {}

void OnMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    static_cast<WaylandConnection*>(data)->SetOutputMode(flags, width, height);
}

void OnDone(void*, wl_output*) {}
void OnScale(void*, wl_output*, int32_t) {}
void OnName(void*, wl_output*, const char*) {}
void OnDescription(void*, wl_output*, const char*) {}

// In the protocol's order. Name and description belong to version 4, and the output is bound at
// version 2 at most, so those two are not called.
const wl_output_listener OutputListener{OnGeometry, OnMode, OnDone, OnScale, OnName, OnDescription};

// What WAYLAND_DISPLAY names, as the user would recognise it.
QString DisplayName() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Unset and empty come out alike, and the constructor treats both as not set.
    return QString::fromLocal8Bit(name ? name : "");
}

} // namespace

WaylandConnection::WaylandConnection() {
    if (DisplayName().isEmpty()) {
        FFailure = QStringLiteral("WAYLAND_DISPLAY is not set");
        return;
    }
    // A name without a path lies in the runtime folder; the library would complain about
    // its absence on standard error of its own accord.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // With no runtime folder, wayland-1 stops here while an absolute socket path goes on to
    // connect.
    if (!DisplayName().startsWith('/') && (!runtime || !*runtime)) {
        FFailure = QStringLiteral("XDG_RUNTIME_DIR is not set, so WAYLAND_DISPLAY=%1 names no "
                                  "socket")
                       .arg(DisplayName());
        return;
    }
    FDisplay = wl_display_connect(nullptr);
    if (!FDisplay) {
        FFailure = QStringLiteral("no Wayland compositor answers at WAYLAND_DISPLAY=%1")
                       .arg(DisplayName());
        return;
    }
    FRegistry = wl_display_get_registry(FDisplay);
    // Added before the first round trip, which would otherwise deliver the globals to nobody.
    wl_registry_add_listener(FRegistry, &RegistryListener, this);
    // The first round trip lists the globals, the second brings the output's mode.
    if (wl_display_roundtrip(FDisplay) < 0 || wl_display_roundtrip(FDisplay) < 0)
        FFailure = QStringLiteral("the compositor at WAYLAND_DISPLAY=%1 closed the connection")
                       .arg(DisplayName());
}

// The proxies go before the display, as destroying them still uses its connection. The tests cover
// a constructor that returned early.
WaylandConnection::~WaylandConnection() {
    if (FScreencopy)
        zwlr_screencopy_manager_v1_destroy(FScreencopy);
    if (FOutput)
        wl_output_destroy(FOutput);
    if (FShm)
        wl_shm_destroy(FShm);
    if (FRegistry)
        wl_registry_destroy(FRegistry);
    if (FDisplay)
        wl_display_disconnect(FDisplay);
}

void WaylandConnection::Announce(wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version) {
    // The first of each kind wins: with two monitors the second output matches no branch and is
    // ignored.
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !FShm) {
        FShm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !FOutput) {
        // A client may not bind above the announced version: 1 stays 1, while 4 is lowered to 2.
        FOutput = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        wl_output_add_listener(FOutput, &OutputListener, this);
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 &&
               !FScreencopy) {
        FScreencopy = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
    } else if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) {
        // Only its presence matters: the toolkit binds it on its own connection.
        FDrawsWindowFrames = true;
    }
}

void WaylandConnection::SetOutputMode(uint32_t flags, int width, int height) {
    // A compositor may list further modes; one flagged only as preferred leaves the size alone.
    if (flags & WL_OUTPUT_MODE_CURRENT)
        FOutputSize = QSize(width, height);
}
