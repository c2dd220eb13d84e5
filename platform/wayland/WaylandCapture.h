#pragma once
// The primary output's picture on a Wayland desktop, by the first route that answers:
// wlroots' screen copy, else the desktop portal's Screenshot.

#include <QImage>
#include <QString>
#include <chrono>

enum class WaylandCaptureRoute { Screencopy, Portal };

// Which routes may be tried; both by default.
struct WaylandCaptureRoutes {
    bool Screencopy = true;
    bool Portal = true;
};

// How long the portal may take to answer, the dialog-free screenshot included.
constexpr std::chrono::milliseconds PortalTimeout{15000};

struct WaylandCapture {
    // Format_RGB32 in physical pixels.
    QImage Image;
    WaylandCaptureRoute Route = WaylandCaptureRoute::Screencopy;
};

// The picture and the route that gave it. Throws Exception with one line that says what
// was missing when no route answers.
WaylandCapture CaptureWaylandPrimaryOutput(const WaylandCaptureRoutes& routes = {});

// "wlr-screencopy" or "desktop portal", as a report or a log names the route.
QString RouteName(WaylandCaptureRoute route);
