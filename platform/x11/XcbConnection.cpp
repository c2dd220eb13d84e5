/*
 * Borrows Qt's X connection or opens a private one, and records which, so that the destructor
 * closes only what the constructor opened. The screen is looked up last, on a connection known to
 * work.
 */
#include "platform/x11/XcbConnection.h"

#include "platform/x11/XcbReply.h"

#include <QGuiApplication>
#include <cstdlib>

namespace {

// The screen number that $DISPLAY names ("host:0.1" is screen 1); 0 when it names none.
int DisplayScreenNumber() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        return 0;
    std::free(host);
    return screen;
}

} // namespace

XcbConnection::XcbConnection() {
    int screen = 0;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        FConnection = x11->connection();
        screen = DisplayScreenNumber();
    } else {
        FConnection = xcb_connect(nullptr, &screen);
        FOwned = true;
        if (xcb_connection_has_error(FConnection)) {
            // xcb_connect returns an object even when it fails, and that object must still be
            // released; the null left behind keeps the destructor from disconnecting twice.
            xcb_disconnect(FConnection);
            FConnection = nullptr;
            return;
        }
    }
    FScreen = XcbScreen(FConnection, screen);
}

XcbConnection::~XcbConnection() {
    if (FOwned && FConnection)
        xcb_disconnect(FConnection);
}
