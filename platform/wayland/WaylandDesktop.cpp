/*
 * Each request for the screen's size opens a connection of its own, reads the mode gathered while
 * connecting and closes it on return; the picture comes through the capture routes given at
 * creation.
 */
#include "platform/wayland/WaylandDesktop.h"

#include "platform/ui/SysUtils.h"
#include "platform/wayland/WaylandConnection.h"

namespace {

class WaylandDesktop : public Desktop {
public:
    explicit WaylandDesktop(const WaylandCaptureRoutes& routes) : FRoutes(routes) {}

    QSize PrimaryScreenSize() override {
        const WaylandConnection connection;
        if (!connection.Display())
            throw Exception(
                QStringLiteral("cannot reach the screen: %1.").arg(connection.Failure()));
        // Empty when no output reported a current mode.
        return connection.PrimaryOutputSize();
    }

    QImage CapturePrimaryScreen() override { return CaptureWaylandPrimaryOutput(FRoutes).Image; }

    TPoint CursorPos() override { return {}; }

private:
    WaylandCaptureRoutes FRoutes;
};

} // namespace

std::unique_ptr<Desktop> CreateWaylandDesktop(const WaylandCaptureRoutes& routes) {
    return std::make_unique<WaylandDesktop>(routes);
}
