// Started by the test sway from its configuration. Gives the headless seat a pointer, which
// it has none of until a client makes one, so that `swaymsg seat - cursor ...` moves and
// clicks; then tells the test where sway listens, which also says that sway is up.

#include "tests/support/VirtualPointerGlobals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wayland-client.h>

namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "sway_virtual_pointer: no compositor\n");
        return 1;
    }
    const VirtualPointerGlobals globals = FindVirtualPointerGlobals(display);
    if (!globals.Manager) {
        std::fprintf(stderr, "sway_virtual_pointer: no virtual pointer manager\n");
        return 1;
    }
    zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.Manager, globals.Seat);
    if (wl_display_roundtrip(display) < 0)
        return 1;
    std::printf("%s/%s %s\n", Env("XDG_RUNTIME_DIR"), Env("WAYLAND_DISPLAY"), Env("SWAYSOCK"));
    std::fflush(stdout);
    // The pointer lives as long as this connection: until sway ends.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
