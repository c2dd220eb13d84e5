/*
 * Tries the screen copy, then the portal, and returns the first image that is not null with the
 * route that gave it. A route that is switched off counts as a failed attempt with its own reason,
 * so the final exception accounts for both.
 */
#include "platform/wayland/WaylandCapture.h"

#include "platform/ui/SysUtils.h"
#include "platform/wayland/PortalScreenshot.h"
#include "platform/wayland/ScreencopyCapture.h"
#include "platform/wayland/WaylandConnection.h"

#include <QStringList>

namespace {

QImage TryScreencopy(const WaylandCaptureRoutes& routes, const WaylandConnection& connection,
                     QString& failure) {
    if (!routes.Screencopy) {
        failure = QStringLiteral("wlr-screencopy is switched off");
        return {};
    }
    return CopyPrimaryOutput(connection, failure);
}

QImage TryPortal(const WaylandCaptureRoutes& routes, QString& failure) {
    if (!routes.Portal) {
        failure = QStringLiteral("the desktop portal is switched off");
        return {};
    }
    // This can block for the whole PortalTimeout; of the result only the picture is kept, not the
    // file's name.
    return TakePortalScreenshot(PortalTimeout, failure).Image;
}

} // namespace

WaylandCapture CaptureWaylandPrimaryOutput(const WaylandCaptureRoutes& routes) {
    const WaylandConnection connection;
    // Without a compositor there is no desktop for a portal to show either: its failure
    // is the one to report, and no portal is woken for nothing.
    if (!connection.Display())
        throw Exception(QStringLiteral("cannot capture the screen: %1.").arg(connection.Failure()));
    QStringList missing;
    QString failure;
    if (QImage image = TryScreencopy(routes, connection, failure); !image.isNull())
        return {image, WaylandCaptureRoute::Screencopy};
    // Kept now because the portal attempt reuses the same string. With both routes off, the error
    // ends "wlr-screencopy is switched off; the desktop portal is switched off."
    missing << failure;
    if (QImage image = TryPortal(routes, failure); !image.isNull())
        return {image, WaylandCaptureRoute::Portal};
    missing << failure;
    throw Exception(QStringLiteral("cannot capture the screen: %1.").arg(missing.join("; ")));
}

QString RouteName(WaylandCaptureRoute route) {
    return route == WaylandCaptureRoute::Screencopy ? QStringLiteral("wlr-screencopy")
                                                    : QStringLiteral("desktop portal");
}
