#pragma once
// The two globals a virtual pointer is made from, found on a compositor's registry: the seat
// it joins and the manager that makes it. Shared by the test-bed's pointer helper and the
// pointer that tests drive.

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <cstring>
#include <wayland-client.h>

struct VirtualPointerGlobals {
    wl_seat* Seat = nullptr;
    zwlr_virtual_pointer_manager_v1* Manager = nullptr;
};

// After one round trip; Manager is null where the compositor offers no virtual pointer.
inline VirtualPointerGlobals FindVirtualPointerGlobals(wl_display* display) {
    static const wl_registry_listener listener{
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            auto* globals = static_cast<VirtualPointerGlobals*>(data);
            if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->Seat)
                globals->Seat =
                    static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                globals->Manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
                    registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {}};
    VirtualPointerGlobals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &globals);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    return globals;
}
