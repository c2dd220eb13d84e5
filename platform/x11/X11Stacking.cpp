/*
 * Finds the places of windows among the root's children, and tells a callback when that order may
 * have changed. Positions are read afresh over Qt's connection at each call; changes arrive on a
 * second connection, watched by a socket notifier in Qt's event loop. The callback carries no
 * details, so the new order has to be asked for again.
 */
#include "platform/x11/X11Stacking.h"

#include "platform/x11/XcbReply.h"

#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <unordered_map>

namespace {

// The backend runs only where Qt runs on X11.
xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window's ancestor that is a child of the root; 0 when the window is gone.
xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t window) {
    // Each step up costs a round trip. For a client inside a frame it goes from client to frame,
    // sees the root as the frame's parent and returns the frame.
    for (;;) {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

// A connection of its own that hears of every change among the root's children, so that
// the toolkit's own masks on the root stay as the toolkit set them.
class RestackWatcher : public QObject {
public:
    // The application owns the watcher; QPointer turns null when it is deleted, so a later call
    // never gets a dangling pointer.
    static RestackWatcher* Instance() {
        static QPointer<RestackWatcher> watcher;
        if (!watcher && qApp)
            watcher = new RestackWatcher(qApp);
        return watcher;
    }

    std::function<void()> Restacked;

private:
    explicit RestackWatcher(QObject* parent) : QObject(parent) {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, screen->root, XCB_CW_EVENT_MASK, &mask);
        // xcb only buffers requests; unflushed, the event mask might not reach the server and no
        // event would come.
        xcb_flush(FConnection);
        FNotifier =
            new QSocketNotifier(xcb_get_file_descriptor(FConnection), QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
    }
    ~RestackWatcher() override { xcb_disconnect(FConnection); }

    void ReadEvents() {
        // The socket of a broken connection can stay readable, and the notifier would then fire
        // without end.
        if (xcb_connection_has_error(FConnection)) {
            FNotifier->setEnabled(false);
            return;
        }
        bool restacked = false;
        // Polling may move several events from the socket into xcb's queue, where the notifier
        // cannot see them, so the queue is emptied.
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(FConnection)}) {
            // The top bit marks an event sent by another client: 150 & 0x7F gives 22,
            // ConfigureNotify.
            const auto type = event->response_type & 0x7F;
            // ConfigureNotify also reports moves and resizes, so the callback may run with the
            // order unchanged.
            restacked = restacked || type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY;
        }
        // Several changes in a row are one batch: looked at once they have all arrived.
        if (restacked && !FPending) {
            FPending = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared before the call, so that events read while the callback runs can
                // schedule another.
                FPending = false;
                if (Restacked)
                    Restacked();
            });
        }
    }

    xcb_connection_t* FConnection = nullptr;
    QSocketNotifier* FNotifier = nullptr;
    bool FPending = false;
};

} // namespace

std::vector<int> X11StackingPositions(const std::vector<unsigned long>& windows) {
    std::vector<int> positions(windows.size(), -1);
    xcb_connection_t* c = QtConnection();
    if (!c || windows.empty())
        return positions;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
    if (!tree)
        return positions;
    std::unordered_map<xcb_window_t, int> place;
    // The server lists children from the bottom up, so the index is the place. Other programs'
    // windows count too: two windows of this program may get 3 and 9.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        place[children[i]] = i;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // A window that is gone gives 0, which is no child of the root, and keeps its -1.
        const auto found = place.find(TopLevelOf(c, xcb_window_t(windows[i])));
        if (found != place.end())
            positions[i] = found->second;
    }
    return positions;
}

void X11WatchRestacking(std::function<void()> restacked) {
    if (!QtConnection())
        return;
    if (RestackWatcher* watcher = RestackWatcher::Instance())
        watcher->Restacked = std::move(restacked);
}
