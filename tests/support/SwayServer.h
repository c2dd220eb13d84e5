#pragma once
// A headless sway for one test program: one output, HEADLESS-1, of a given size, drawn by
// the pixman renderer, no XWayland, a virtual pointer and a keyboard on its seat. Sway
// refuses to run as root, so under root it runs as nobody; either way in a runtime folder
// of its own, and this process reaches it by the socket's absolute path, exported as
// WAYLAND_DISPLAY (and SWAYSOCK for swaymsg).
// Stopped on destruction.

#include "tests/support/ServiceProcess.h"

#include <QImage>
#include <memory>
#include <string>

class SwayServer {
public:
    SwayServer(int width, int height);
    ~SwayServer();
    SwayServer(const SwayServer&) = delete;
    SwayServer& operator=(const SwayServer&) = delete;

    // The Wayland socket's absolute path.
    const std::string& WaylandDisplay() const { return FWaylandDisplay; }
    const std::string& SwaySocket() const { return FSwaySocket; }
    // A folder that only sway and root may enter: for files that sway's clients read.
    const std::string& Folder() const { return FFolder; }

    // Runs one sway command through swaymsg ("output HEADLESS-1 scale 2",
    // "seat - cursor set 10 20"); whether sway carried it out.
    bool Command(const std::string& command) const;
    // HEADLESS-1 as grim reads it, Format_RGB32; null if grim fails.
    QImage Screen() const;
    // Puts the picture on HEADLESS-1's background, centred, one picture pixel on one
    // physical pixel at any scale, and waits until grim reads exactly it back.
    bool ShowPicture(const QImage& picture);
    // What sway logged so far.
    std::string Log() const { return FSway ? FSway->Log() : std::string(); }

private:
    void HoldKeyboard();

    std::string FFolder;
    std::string FWaylandDisplay;
    std::string FSwaySocket;
    std::unique_ptr<ServiceProcess> FSway;
    std::unique_ptr<ServiceProcess> FKeyboard;
    int FPictures = 0;
};
