#pragma once
// A connection of our own to the compositor that WAYLAND_DISPLAY names, with the globals the
// capture needs: shared memory, the first output and the screen copy manager. It is apart
// from Qt's, so that the screen can be read before the toolkit starts or on any platform.

#include <QSize>
#include <QString>

struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_output;
struct zwlr_screencopy_manager_v1;

class WaylandConnection {
public:
    WaylandConnection();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Null when no compositor answers; Failure() then says why in a few words.
    wl_display* Display() const { return FDisplay; }
    const QString& Failure() const { return FFailure; }

    wl_shm* Shm() const { return FShm; }
    // The first output the compositor announced: the one its users see first.
    wl_output* PrimaryOutput() const { return FOutput; }
    // The primary output's current mode in physical pixels; empty when there is none.
    QSize PrimaryOutputSize() const { return FOutputSize; }
    // Null when the compositor does not offer wlr-screencopy.
    zwlr_screencopy_manager_v1* ScreencopyManager() const { return FScreencopy; }
    // Whether the compositor offers to draw the windows' frames itself (xdg-decoration).
    bool DrawsWindowFrames() const { return FDrawsWindowFrames; }

    // Handlers of the registry's and the output's events.
    void Announce(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    void SetOutputMode(uint32_t flags, int width, int height);

private:
    wl_display* FDisplay = nullptr;
    wl_registry* FRegistry = nullptr;
    wl_shm* FShm = nullptr;
    wl_output* FOutput = nullptr;
    zwlr_screencopy_manager_v1* FScreencopy = nullptr;
    bool FDrawsWindowFrames = false;
    QSize FOutputSize;
    QString FFailure;
};
