/*
 * Puts a picture on the desktop of the X display that $DISPLAY names, and reads back its pixels,
 * clipboard, focus, grabs and pop-ups for tests. Each query opens a short-lived connection of its
 * own, so the helpers share no state but the server's. DesktopPicture instead keeps its connection
 * open as long as the object lives, because the pixmap it shows belongs to that connection. Where
 * a change must have taken effect before the caller goes on, a round trip to the server ends the
 * work. Input goes through xdotool instead.
 */
#include "tests/support/XScreen.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

struct Connection {
    Connection() {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            throw std::runtime_error("cannot connect to $DISPLAY");
        // Points into the setup data that the connection owns, so it must not be used after the
        // disconnect. It is the display's first screen.
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    ~Connection() { xcb_disconnect(connection); }
    xcb_connection_t* connection;
    xcb_screen_t* screen;
};

// The server handles a client's requests in order, so once the reply to this harmless query
// arrives, every request sent before it on this connection has been handled.
void Sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // The 0 asks the server to create the name if it does not exist yet; None comes back only when
    // the request fails.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    // 0 stands both for a selection without an owner and for a failed request.
    const xcb_window_t result = owner ? owner->owner : 0;
    std::free(owner);
    return result;
}

} // namespace

DesktopPicture::DesktopPicture(const QImage& picture) {
    FConnection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(FConnection))
        throw std::runtime_error("cannot connect to $DISPLAY");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
    FWindow = screen->root;
    // The picture becomes the root window's background: the desktop itself, with no
    // window on it that the program could snap to.
    const xcb_pixmap_t pixmap = xcb_generate_id(FConnection);
    xcb_create_pixmap(FConnection, screen->root_depth, pixmap, FWindow, picture.width(),
                      picture.height());
    const xcb_gcontext_t gc = xcb_generate_id(FConnection);
    xcb_create_gc(FConnection, gc, pixmap, 0, nullptr);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // Sends the picture in bands of about 256 KiB, at least one row each, to bound the size of a
    // request. At 1024 pixels a row takes 4096 bytes, so a band has 64 rows and a picture 768 high
    // takes 12 requests.
    const int rowsPerPut = std::max(1, (256 * 1024) / (rgb.width() * 4));
    for (int y = 0; y < rgb.height(); y += rowsPerPut) {
        const int rows = std::min(rowsPerPut, rgb.height() - y);
        // Several rows go out from one pointer because Format_RGB32 rows of 4 bytes a pixel follow
        // each other without padding. The depth of 24 must equal the pixmap's, which is the
        // root's.
        xcb_put_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, rgb.width(), rows, 0, y,
                      0, 24, rgb.width() * rows * 4, rgb.constScanLine(y));
    }
    const std::uint32_t background[] = {pixmap};
    xcb_change_window_attributes(FConnection, FWindow, XCB_CW_BACK_PIXMAP, background);
    // A new background is not painted by itself. Clearing with zero width and height repaints the
    // whole root window.
    xcb_clear_area(FConnection, 0, FWindow, 0, 0, 0, 0);
    // A compositor draws the desktop from the wallpaper's pixmap that the root window names,
    // not from the root's background: named so, the picture shows under one too.
    xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FWindow,
                        Atom(FConnection, "_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    // Kept until destruction, since the property goes on naming this pixmap to other clients.
    FPixmap = pixmap;
    xcb_free_gc(FConnection, gc);
    Sync(FConnection);
}

DesktopPicture::~DesktopPicture() {
    const std::uint32_t black[] = {0};
    xcb_change_window_attributes(FConnection, FWindow, XCB_CW_BACK_PIXEL, black);
    xcb_clear_area(FConnection, 0, FWindow, 0, 0, 0, 0);
    // Removed before the pixmap is freed, so that the property never names a freed one.
    xcb_delete_property(FConnection, FWindow, Atom(FConnection, "_XROOTPMAP_ID"));
    xcb_free_pixmap(FConnection, FPixmap);
    Sync(FConnection);
    xcb_disconnect(FConnection);
}

QImage GrabScreen() {
    Connection x;
    const int w = x.screen->width_in_pixels, h = x.screen->height_in_pixels;
    QImage image(w, h, QImage::Format_RGB32);
    // Reads bands of up to 1 MiB: 256 rows at a width of 1024, so three requests for a height of
    // 768. Each band is a separate request, so a screen that changes meanwhile can give a mix of
    // moments.
    const int rowsPerGet = std::max(1, (1 << 20) / (w * 4));
    for (int y = 0; y < h; y += rowsPerGet) {
        const int rows = std::min(rowsPerGet, h - y);
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(x.connection,
                                xcb_get_image(x.connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                              x.screen->root, 0, y, w, rows, ~0u),
                                nullptr);
        if (!reply)
            throw std::runtime_error("cannot read the screen");
        const std::uint8_t* data = xcb_get_image_data(reply);
        for (int r = 0; r < rows; ++r)
            std::memcpy(image.scanLine(y + r), data + size_t(r) * w * 4, size_t(w) * 4);
        std::free(reply);
    }
    return image;
}

xcb_window_t ClipboardOwner() {
    Connection x;
    return SelectionOwner(x.connection, Atom(x.connection, "CLIPBOARD"));
}

// Leaves the clipboard without an owner: takes it from whoever holds it, then destroys the window
// that owns it.
void TakeClipboard() {
    Connection x;
    const xcb_atom_t clipboard = Atom(x.connection, "CLIPBOARD");
    const xcb_window_t window = xcb_generate_id(x.connection);
    xcb_create_window(x.connection, XCB_COPY_FROM_PARENT, window, x.screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(x.connection, window, clipboard, XCB_CURRENT_TIME);
    // Setting an owner brings no reply, so only asking again shows whether it worked.
    if (SelectionOwner(x.connection, clipboard) != window)
        throw std::runtime_error("cannot take the clipboard");
    // A selection whose owner window is destroyed has no owner.
    xcb_destroy_window(x.connection, window);
    Sync(x.connection);
}

xcb_window_t InputFocus() {
    Connection x;
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr);
    // Besides a window's id this can be 0 (no focus, or a failed request) or 1, the protocol's
    // value for focus that follows the pointer.
    const xcb_window_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

namespace {

// Whether a client holds the keyboard, as an open pop-up does: forms that stand where their
// program puts them are left alone by window managers too, and the text box among them
// holds the keyboard as well.
bool KeyboardGrabbed(xcb_connection_t* c, xcb_window_t root) {
    // Finds out by trying to grab the keyboard itself: the server answers AlreadyGrabbed when
    // another client holds it. Any other refusal counts as not held.
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    // A successful try has taken the keyboard, so it is given back at once, and the round trip
    // below makes sure of that before the caller goes on.
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    std::free(reply);
    Sync(c);
    return grabbed;
}

// Whether a client holds the pointer, as an open pop-up does besides the keyboard; the text
// box holds only the keyboard.
bool PointerGrabbed(xcb_connection_t* c, xcb_window_t root) {
    xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE,
                         XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    std::free(reply);
    Sync(c);
    return grabbed;
}

} // namespace

bool KeyboardHeld() {
    Connection x;
    return KeyboardGrabbed(x.connection, x.screen->root);
}

std::vector<xcb_window_t> UnmanagedWindowsShown() {
    Connection x;
    std::vector<xcb_window_t> shown;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, x.screen->root), nullptr);
    if (!tree)
        return shown;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            x.connection, xcb_get_window_attributes(x.connection, children[i]), nullptr);
        // The attributes are null if the window went away after the tree was read; it is then
        // skipped. Override-redirect marks windows that a window manager leaves alone.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            attributes->override_redirect)
            shown.push_back(children[i]);
        std::free(attributes);
    }
    std::free(tree);
    return shown;
}

bool PopupWindowShown() {
    // Needs a shown unmanaged window and both grabs, as a text box holds the keyboard alone. The
    // grabs are not matched to the window found, and the pointer is tried only if the keyboard is
    // held.
    if (UnmanagedWindowsShown().empty())
        return false;
    Connection x;
    return KeyboardGrabbed(x.connection, x.screen->root) &&
           PointerGrabbed(x.connection, x.screen->root);
}

// Runs through the shell and returns once xdotool ends, so the caller quotes arguments that
// contain spaces or shell characters.
void Xdo(const QString& arguments) {
    const std::string command = "xdotool " + arguments.toStdString();
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}
