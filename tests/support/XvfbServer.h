#pragma once
// A virtual X server of a given size for one test program: started on a free display
// number, exported as DISPLAY, stopped on destruction.

#include <string>
#include <sys/types.h>

class XvfbServer {
public:
    XvfbServer(int width, int height);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    std::string FDisplay;
};
