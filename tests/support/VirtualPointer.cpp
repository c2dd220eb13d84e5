/*
 * Drives a compositor's pointer through the wlr virtual pointer protocol, over a Wayland
 * connection of its own. The constructor connects, finds the seat and the manager, and creates the
 * pointer from them. Each movement or button change is sent with a frame event and then a round
 * trip, so the compositor has handled it when the call returns.
 */
#include "tests/support/VirtualPointer.h"

#include "tests/support/VirtualPointerGlobals.h"

#include <chrono>
#include <cstring>
#include <linux/input-event-codes.h>
#include <stdexcept>
#include <wayland-client.h>

namespace {

// Milliseconds on the monotonic clock, as input devices stamp their events.
uint32_t Now() {
    // The cast keeps the low 32 bits, so the stamp wraps about every 49.7 days.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Buttons count from 1 as left; any number other than 2 or 3 also gives left.
uint32_t LinuxButton(int button) {
    switch (button) {
    case 2:
        return BTN_MIDDLE;
    case 3:
        return BTN_RIGHT;
    default:
        return BTN_LEFT;
    }
}

} // namespace

VirtualPointer::VirtualPointer(const std::string& waylandDisplay, int width, int height)
    : FWidth(width), FHeight(height), FDisplay(wl_display_connect(waylandDisplay.c_str())) {
    if (!FDisplay)
        throw std::runtime_error("no compositor at " + waylandDisplay);
    const VirtualPointerGlobals globals = FindVirtualPointerGlobals(FDisplay);
    FSeat = globals.Seat;
    FManager = globals.Manager;
    if (!FManager)
        throw std::runtime_error("the compositor offers no virtual pointer");
    FPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(FManager, FSeat);
    Flush();
}

VirtualPointer::~VirtualPointer() {
    // Protocol objects go before the connection they belong to.
    if (FPointer)
        zwlr_virtual_pointer_v1_destroy(FPointer);
    if (FManager)
        zwlr_virtual_pointer_manager_v1_destroy(FManager);
    if (FSeat)
        wl_seat_destroy(FSeat);
    wl_display_disconnect(FDisplay);
}

void VirtualPointer::MoveTo(int x, int y) {
    // The position is sent relative to the extent: x 400 of width 800 is the middle.
    zwlr_virtual_pointer_v1_motion_absolute(FPointer, Now(), uint32_t(x), uint32_t(y),
                                            uint32_t(FWidth), uint32_t(FHeight));
    zwlr_virtual_pointer_v1_frame(FPointer);
    Flush();
}

void VirtualPointer::Press(int button) {
    Button(button, true);
}

void VirtualPointer::Release(int button) {
    Button(button, false);
}

void VirtualPointer::Button(int button, bool pressed) {
    zwlr_virtual_pointer_v1_button(FPointer, Now(), LinuxButton(button),
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                           : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(FPointer);
    Flush();
}

// The compositor answers a round trip only after it has handled every request before it.
void VirtualPointer::Flush() {
    if (wl_display_roundtrip(FDisplay) < 0)
        throw std::runtime_error("the compositor went away");
}
