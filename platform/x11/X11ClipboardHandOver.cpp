#include "platform/x11/X11ClipboardHandOver.h"

#include "platform/x11/XcbReply.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <optional>
#include <xcb/xcb.h>

namespace {

// A manager that neither answers nor starts fetching within this long is taken for one that
// will never answer, and the keeper serves instead: the exit must stay quick.
constexpr int ManagerIdleMs = 500;
// Once the manager fetches, a pause between its steps may last as long as Qt lets a transfer
// in steps wait for its next step.
constexpr int FetchPauseMs = 5000;
// Even a manager that keeps fetching gets no longer than this.
constexpr int ManagerTimeoutMs = 30000;
// After its answer, a manager is given this long to take CLIPBOARD while we still serve it.
constexpr int ManagerTakeOverMs = 250;
// Replies from the program's own clipboard owner, served by the event loop run here.
constexpr int OwnAnswerTimeoutMs = 3000;
// An event the program sends itself arrives at once; this only bounds a wait for nothing.
constexpr int OwnEventTimeoutMs = 1000;

// Qt's own connection, where the application runs on X11.
xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Whether a window was made by this program: the server hands each client its own range
// of resource ids, and Qt's clipboard window comes from Qt's connection.
bool OurWindow(xcb_window_t window) {
    xcb_connection_t* c = QtConnection();
    if (!c || window == XCB_WINDOW_NONE)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

// Our window that the X server names as the owner of CLIPBOARD; none when another client
// owns it. Qt's own record is not enough: Qt ignores losing the clipboard when the other
// client's claim carries the very millisecond of its own.
xcb_window_t OurOwnerWindow() {
    xcb_connection_t* c = QtConnection();
    const xcb_window_t owner =
        c ? SelectionOwner(c, InternAtom(c, "CLIPBOARD")) : xcb_window_t(XCB_WINDOW_NONE);
    return OurWindow(owner) ? owner : xcb_window_t(XCB_WINDOW_NONE);
}

// Runs the event loop, so that Qt serves the clipboard, while keepWaiting says so. A tick
// wakes the loop to ask again; events of Qt's or of a watched connection wake it sooner.
template <class Predicate> void ServeWhile(Predicate keepWaiting) {
    QTimer tick;
    tick.start(10);
    while (keepWaiting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
}

// A connection of the hand-over's own, with one input-only window to receive selections
// on: answers come as events, which Qt's event reader would take from Qt's connection
// before the hand-over could see them. Destroying it destroys the window, which is what
// some managers wait for before they take the clipboard.
class TSideConnection {
public:
    TSideConnection() : FConnection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(FConnection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        FWindow = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        FNotifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(FConnection),
                                                      QSocketNotifier::Read);
    }
    ~TSideConnection() {
        FNotifier.reset();
        xcb_disconnect(FConnection);
    }
    TSideConnection(const TSideConnection&) = delete;
    TSideConnection& operator=(const TSideConnection&) = delete;

    bool Ok() const { return !xcb_connection_has_error(FConnection); }
    xcb_connection_t* Connection() const { return FConnection; }
    xcb_window_t Window() const { return FWindow; }

    // The answer to a selection conversion asked for on our window, if it has come.
    std::optional<xcb_selection_notify_event_t> Answer() {
        while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(FConnection)}) {
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
                notify->requestor == FWindow)
                return *notify;
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* FConnection;
    xcb_window_t FWindow = XCB_WINDOW_NONE;
    // Only wakes the event loop when the server writes to this connection.
    std::unique_ptr<QSocketNotifier> FNotifier;
};

// The timestamp with which the program took CLIPBOARD, as its owner answers the TIMESTAMP
// target. XCB_CURRENT_TIME when the program does not own the clipboard or does not answer.
xcb_timestamp_t OwnTimestamp() {
    const xcb_window_t owner = OurOwnerWindow();
    TSideConnection side;
    if (owner == XCB_WINDOW_NONE || !side.Ok())
        return XCB_CURRENT_TIME;
    xcb_connection_t* c = side.Connection();
    const char* const names[] = {"CLIPBOARD", "TIMESTAMP", "TOLVA_TIMESTAMP"};
    const auto atoms = InternAtoms(c, names);
    xcb_convert_selection(c, side.Window(), atoms[0], atoms[1], atoms[2], XCB_CURRENT_TIME);
    xcb_flush(c);
    QElapsedTimer timer;
    timer.start();
    std::optional<xcb_selection_notify_event_t> answer;
    ServeWhile([&] {
        answer = side.Answer();
        return !answer && side.Ok() && timer.elapsed() < OwnAnswerTimeoutMs;
    });
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    if (answer && answer->property != XCB_ATOM_NONE) {
        const XcbReply<xcb_get_property_reply_t> value(xcb_get_property_reply(
            c, xcb_get_property(c, 1, side.Window(), answer->property, XCB_ATOM_ANY, 0, 1),
            nullptr));
        if (value && value->format == 32 && xcb_get_property_value_length(value.get()) >= 4)
            time = *static_cast<const xcb_timestamp_t*>(xcb_get_property_value(value.get()));
    }
    // The answer is the program's only if the program owned the clipboard throughout:
    // ownership that went elsewhere never comes back by itself.
    if (OurOwnerWindow() != owner || !QGuiApplication::clipboard()->ownsClipboard())
        time = XCB_CURRENT_TIME;
    return time;
}

// Watches Qt's connection for clipboard transfers at work: requests for our data, and the
// property changes that pace a transfer in steps. The time Qt spends serving counts as work
// too: a silence starts when the loop is back. It also notes whether the manager itself (a
// window of the client that owns CLIPBOARD_MANAGER) has asked for data.
class TTransferWatch : public QAbstractNativeEventFilter {
public:
    explicit TTransferWatch(xcb_window_t manager) : FManager(manager) {
        if (xcb_connection_t* c = QtConnection())
            FClientMask = ~xcb_get_setup(c)->resource_id_mask;
        FQuietSince.start();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~TTransferWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool SilentFor(int ms) {
        if (FSeen != FCounted) {
            FCounted = FSeen;
            FQuietSince.restart();
        }
        return FQuietSince.elapsed() >= ms;
    }
    bool ManagerFetches() const { return FManagerFetches; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<xcb_generic_event_t*>(message);
        const auto kind = event->response_type & 0x7F;
        if (kind == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
            FManagerFetches =
                FManagerFetches || (request->requestor & FClientMask) == (FManager & FClientMask);
        }
        if (kind == XCB_SELECTION_REQUEST || kind == XCB_PROPERTY_NOTIFY)
            ++FSeen;
        return false;
    }

private:
    const xcb_window_t FManager;
    uint32_t FClientMask = 0;
    bool FManagerFetches = false;
    QElapsedTimer FQuietSince;
    quint64 FSeen = 0;
    quint64 FCounted = 0;
};

// Whether a clipboard manager runs, asked on Qt's own connection: the common case of none
// costs no connection of its own.
bool ManagerRuns() {
    xcb_connection_t* c = QtConnection();
    if (!c)
        return false;
    // Only if it exists: a display where no manager ever ran has no such atom.
    const xcb_atom_t manager = InternAtom(c, "CLIPBOARD_MANAGER", true);
    return manager != XCB_ATOM_NONE && SelectionOwner(c, manager) != XCB_WINDOW_NONE;
}

enum class TManagerAnswer { Silent, NotSaved, Saved };

bool StillOwned(const TClipboard& clipboard) {
    if (!clipboard.Assigned())
        return false;
    // Lets a pending SelectionClear arrive, so a paste taken over just now counts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return QGuiApplication::clipboard()->ownsClipboard() && OurOwnerWindow() != XCB_WINDOW_NONE;
}

// The freedesktop clipboard-manager protocol: convert CLIPBOARD_MANAGER to SAVE_TARGETS with
// the targets to save in our property; the manager fetches them from the clipboard owner
// (Qt's window, served by the event loop run here) and answers with a SelectionNotify.
TManagerAnswer AskManagerToSave() {
    if (!ManagerRuns())
        return TManagerAnswer::Silent;
    TSideConnection side;
    if (!side.Ok())
        return TManagerAnswer::Silent;
    xcb_connection_t* c = side.Connection();
    const char* const names[] = {"CLIPBOARD_MANAGER", "SAVE_TARGETS", "TOLVA_SAVE_TARGETS",
                                 PngMimeType, BitmapMimeType};
    const auto atoms = InternAtoms(c, names);
    const xcb_atom_t targets[] = {atoms[3], atoms[4]};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, side.Window(), atoms[2], XCB_ATOM_ATOM, 32, 2,
                        targets);
    xcb_convert_selection(c, side.Window(), atoms[0], atoms[1], atoms[2], XCB_CURRENT_TIME);
    xcb_flush(c);

    TTransferWatch watch(SelectionOwner(c, atoms[0]));
    QElapsedTimer timer;
    timer.start();
    std::optional<xcb_selection_notify_event_t> answer;
    ServeWhile([&] {
        answer = side.Answer();
        return !answer && side.Ok() &&
               !watch.SilentFor(watch.ManagerFetches() ? FetchPauseMs : ManagerIdleMs) &&
               timer.elapsed() < ManagerTimeoutMs;
    });
    if (!answer)
        return TManagerAnswer::Silent;
    return answer->property != XCB_ATOM_NONE ? TManagerAnswer::Saved : TManagerAnswer::NotSaved;
}

// A manager takes CLIPBOARD once it holds the copy, some when it answers, some only when the
// window that asked is gone (which the side connection's end just did). Until then the data
// is still ours to serve.
void GiveManagerTimeToTake() {
    QElapsedTimer timer;
    timer.start();
    ServeWhile([&] {
        return QGuiApplication::clipboard()->ownsClipboard() &&
               OurOwnerWindow() != XCB_WINDOW_NONE && timer.elapsed() < ManagerTakeOverMs;
    });
}

// Qt's exit path asks a running manager to save whatever Qt still believes it owns: a second
// request, with a wait of its own. Qt drops that belief on a SelectionClear later than its
// claim, so one is sent to Qt's own window: the server's owner stays whoever it is by now.
void ForgetOwnership(xcb_window_t window, xcb_timestamp_t claimed) {
    xcb_connection_t* c = QtConnection();
    if (!c || !QGuiApplication::clipboard()->ownsClipboard())
        return;
    // Events go out as 32 bytes, longer than the SelectionClear structure.
    union {
        xcb_selection_clear_event_t Clear;
        char Bytes[32];
    } event{};
    event.Clear.response_type = XCB_SELECTION_CLEAR;
    event.Clear.time = claimed + 1;
    event.Clear.owner = window;
    event.Clear.selection = InternAtom(c, "CLIPBOARD");
    xcb_send_event(c, false, window, XCB_EVENT_MASK_NO_EVENT, event.Bytes);
    xcb_flush(c);
    QElapsedTimer timer;
    timer.start();
    ServeWhile([&] {
        return QGuiApplication::clipboard()->ownsClipboard() && timer.elapsed() < OwnEventTimeoutMs;
    });
}

// The keeper claims CLIPBOARD with the program's own timestamp, so that the server refuses
// it where another client took the clipboard after the program did. It claims while its
// pixels are still being copied, and serves pastes once they are complete: the program
// lets go without waiting for the copy.
bool HandToKeeper(const TClipboard& clipboard, xcb_timestamp_t time) {
    return clipboard
        .StartKeeper({QByteArray::number(TClipboard::KeeperImageFd),
                      QByteArray::number(TClipboard::KeeperReadyFd), QByteArray::number(time),
                      QByteArray::number(TClipboard::KeeperFilledFd)},
                     TClipboard::TKeeperFill::WhileStarting)
        .Ready;
}

} // namespace

// The selection is never given up here: by the time the program lets go, another client (the
// manager, most likely) may own it, and a release carries no owner to check. What is left for
// the exit is only Qt's own belief that it owns the clipboard, which ForgetOwnership ends.
TClipboard::THandOver X11HandOverClipboard(TClipboard& clipboard) {
    if (!StillOwned(clipboard))
        return TClipboard::THandOver::None;
    const xcb_window_t window = OurOwnerWindow();
    const xcb_timestamp_t claimed = OwnTimestamp();
    if (claimed == XCB_CURRENT_TIME)
        return TClipboard::THandOver::None;
    TClipboard::THandOver result = TClipboard::THandOver::None;
    if (AskManagerToSave() == TManagerAnswer::Saved) {
        GiveManagerTimeToTake();
        result = TClipboard::THandOver::Manager;
    } else if (StillOwned(clipboard) && HandToKeeper(clipboard, claimed)) {
        result = TClipboard::THandOver::Keeper;
    }
    ForgetOwnership(window, claimed);
    return result;
}
