#pragma once
// A pointer that a test moves and clicks on a wlroots compositor, as a mouse would: the
// events come from an input device, so the compositor shows a hidden cursor again, sends
// moves to the surface that holds a press, and stamps them with times that tell a double
// click from two single ones. (The compositor's own `seat cursor` commands do neither.)

#include <string>

struct wl_display;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

class VirtualPointer {
public:
    // On the compositor at waylandDisplay (a socket's absolute path), over an output layout
    // of width x height.
    VirtualPointer(const std::string& waylandDisplay, int width, int height);
    ~VirtualPointer();
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // Each returns once the compositor has handled the event.
    void MoveTo(int x, int y);
    // Buttons as the X11 desktop counts them: 1 left, 2 middle, 3 right.
    void Press(int button = 1);
    void Release(int button = 1);

private:
    void Button(int button, bool pressed);
    void Flush();

    int FWidth, FHeight;
    wl_display* FDisplay = nullptr;
    wl_seat* FSeat = nullptr;
    zwlr_virtual_pointer_manager_v1* FManager = nullptr;
    zwlr_virtual_pointer_v1* FPointer = nullptr;
};
