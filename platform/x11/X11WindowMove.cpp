#include "platform/x11/X11WindowMove.h"

#include "platform/x11/XcbReply.h"

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

bool Supported(xcb_connection_t* c, xcb_window_t root, xcb_atom_t feature) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, InternAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
        nullptr);
    if (!reply)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
    const bool found = std::find(atoms, atoms + count, feature) != atoms + count;
    std::free(reply);
    return found;
}

} // namespace

// The request carries the pointer's place from the press itself: the window's position as
// the toolkit last heard it may lag behind the window manager's placing.
bool X11StartWindowManagerMove(QWidget* window, const QPoint& rootPointer) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 && window ? x11->connection() : nullptr;
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t moveResize = InternAtom(c, "_NET_WM_MOVERESIZE");
    if (!Supported(c, root, moveResize))
        return false;
    constexpr std::uint32_t Move = 8, LeftButton = 1, FromApplication = 1;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = static_cast<xcb_window_t>(window->winId());
    request.type = moveResize;
    request.data.data32[0] = std::uint32_t(rootPointer.x());
    request.data.data32[1] = std::uint32_t(rootPointer.y());
    request.data.data32[2] = Move;
    request.data.data32[3] = LeftButton;
    request.data.data32[4] = FromApplication;
    // The window manager takes the pointer for the move; the press's grab lets it go.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(c);
    return true;
}
