#pragma once
// What the session benchmarks share about the programs they start: which child process runs
// a program, a pixel of the X server's screen, and the colours of a veiled frame.

#include <QColor>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <xcb/xcb.h>

// The child of this process that runs the named program; -1 if there is none.
inline pid_t ChildNamed(const std::string& name) {
    DIR* proc = opendir("/proc");
    pid_t result = -1;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && line.substr(open + 1, close - open - 1) == name)
            result = pid;
    }
    if (proc)
        closedir(proc);
    return result;
}

// One pixel of the root window, opaque; 0 when it cannot be read.
inline QRgb RootPixel(xcb_connection_t* c, xcb_window_t root, int x, int y) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr);
    if (!reply)
        return 0;
    QRgb value;
    std::memcpy(&value, xcb_get_image_data(reply), sizeof value);
    std::free(reply);
    return value | 0xFF000000u;
}

// Whether two colours are the same within rounding.
inline bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// A colour under a veil that keeps the factor of it.
inline QRgb Veil(QRgb s, double factor) {
    return qRgb(int(std::lround(qRed(s) * factor)), int(std::lround(qGreen(s) * factor)),
                int(std::lround(qBlue(s) * factor)));
}
