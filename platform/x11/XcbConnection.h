#pragma once
// The X connection that the layer's X11 backends send their requests on.

#include <xcb/xcb.h>

class XcbConnection {
public:
    // Qt's own connection where the application runs on X11, so that the program talks to
    // the display over one connection; a private one to the display that $DISPLAY names
    // where Qt does not run on X11 (before it starts, or on its offscreen platform).
    XcbConnection();
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    // Null when no display can be reached.
    xcb_connection_t* Get() const { return FConnection; }
    // The display's default screen; null when no display can be reached.
    xcb_screen_t* Screen() const { return FScreen; }

private:
    xcb_connection_t* FConnection = nullptr;
    xcb_screen_t* FScreen = nullptr;
    bool FOwned = false;
};
