// Started by the test sway from its configuration. Gives the headless seat a pointer, which
// it has none of until a client makes one, so that `swaymsg seat - cursor ...` moves and
// clicks; then tells the test where sway listens, which also says that sway is up.

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <wayland-client.h>

namespace {

struct Globals {
    wl_seat* Seat = nullptr;
    zwlr_virtual_pointer_manager_v1* Manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->Seat)
        globals->Seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->Manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener{OnGlobal, OnGlobalRemove};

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
    Globals globals;
    wl_registry_add_listener(wl_display_get_registry(display), &RegistryListener, &globals);
    wl_display_roundtrip(display);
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
