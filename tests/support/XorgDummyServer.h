#pragma once
// An X server with RandR outputs that xrandr can place, for tests that need several
// monitors: Xorg with the dummy video driver, started on a free display number with a
// configuration of its own in a temporary folder, exported as DISPLAY, stopped on
// destruction.

#include <string>
#include <sys/types.h>

class XorgDummyServer {
public:
    // The root window may grow up to this size when monitors are placed.
    XorgDummyServer(int maxWidth, int maxHeight);
    ~XorgDummyServer();
    XorgDummyServer(const XorgDummyServer&) = delete;
    XorgDummyServer& operator=(const XorgDummyServer&) = delete;

    const std::string& Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    std::string FFolder;
    std::string FDisplay;
};
