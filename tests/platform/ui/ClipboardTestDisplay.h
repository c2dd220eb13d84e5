/*
 * Each query sends a request and blocks for its reply, which also pushes out whatever was buffered
 * on the connection before it. A request that fails comes back as a None atom or window, or as an
 * empty value. Creating a window waits for nothing, so it needs a later query or flush to reach
 * the server.
 */
#pragma once
// A plain xcb connection for clipboard tests: atoms, selection owners, windows of its own
// and their properties, without Qt.

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

class ClipboardDisplay {
public:
    // The null name selects the display from DISPLAY, which must already name the test's server.
    ClipboardDisplay() : FConnection(xcb_connect(nullptr, nullptr)) {}
    // Disconnecting also destroys the windows made here, which releases any selection they own.
    ~ClipboardDisplay() { xcb_disconnect(FConnection); }
    xcb_connection_t* Connection() const { return FConnection; }

    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    xcb_window_t Owner(const char* selection) {
        auto* reply = xcb_get_selection_owner_reply(
            FConnection, xcb_get_selection_owner(FConnection, Atom(selection)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        free(reply);
        return owner;
    }

    xcb_window_t NewWindow() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const xcb_window_t window = xcb_generate_id(FConnection);
        // Lets the window's creator see property writes as events, queued among the connection's
        // others.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        return window;
    }

    // A destroyed window yields an error and no reply; so does a lost connection.
    bool WindowExists(xcb_window_t window) {
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_get_window_attributes_reply(
            FConnection, xcb_get_window_attributes(FConnection, window), &error);
        free(error);
        free(reply);
        return reply != nullptr;
    }

    // The property's value; its type in *type when asked for.
    QByteArray Property(xcb_window_t window, xcb_atom_t property, bool remove = false,
                        xcb_atom_t* type = nullptr) {
        // The length counts 4-byte units, so 1 << 24 allows 64 MiB; the server deletes only a
        // property read to its end.
        auto* reply =
            xcb_get_property_reply(FConnection,
                                   xcb_get_property(FConnection, remove, window, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
                                   nullptr);
        QByteArray value;
        if (type)
            *type = reply ? reply->type : xcb_atom_t(XCB_ATOM_NONE);
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        // The value holds its own copy of the bytes, which lie inside the reply.
        free(reply);
        return value;
    }

private:
    xcb_connection_t* FConnection;
};
