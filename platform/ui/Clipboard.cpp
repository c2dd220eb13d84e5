#include "platform/ui/Clipboard.h"

#include "platform/keeper/ClipboardKeeper.h"
#include "platform/ui/ImageEncoders.h"
#include "platform/winapi/XcbReply.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// A manager copies every target before it answers. Past this the image is given up rather
// than the exit held up for good.
constexpr int ManagerTimeoutMs = 3000;
// A keeper answers once it owns the clipboard, or exits. It is waited for that long at most;
// one that comes later still serves, as it claims with the program's own timestamp.
constexpr int KeeperTimeoutMs = 30000;

// Waits for the keeper's ready byte; false when it exited without one or fell silent.
bool WaitReady(int fd) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int left = KeeperTimeoutMs - int(timer.elapsed());
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 1 && byte == ClipboardKeeperReady;
    }
}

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

// Whether the X server names one of our windows as the owner of CLIPBOARD. Qt's own record
// is not enough: Qt ignores losing the clipboard when the other client's claim carries the
// very millisecond of its own.
bool ServerSaysOurs() {
    xcb_connection_t* c = QtConnection();
    return c && OurWindow(SelectionOwner(c, InternAtom(c, "CLIPBOARD")));
}

// The timestamp with which the program took CLIPBOARD, as its owner answers the TIMESTAMP
// target (Qt's clipboard window, served by the event loop run here). Asked on a connection
// of its own, since Qt's event reader would take the answer from Qt's. XCB_CURRENT_TIME when
// the program does not own the clipboard or does not answer.
xcb_timestamp_t OwnTimestamp() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    if (!xcb_connection_has_error(c)) {
        const char* const names[] = {"CLIPBOARD", "TIMESTAMP", "TOLVA_TIMESTAMP"};
        const auto atoms = InternAtoms(c, names);
        const xcb_window_t owner = SelectionOwner(c, atoms[0]);
        // Another owner's answer would not be the program's time.
        if (!OurWindow(owner)) {
            xcb_disconnect(c);
            return XCB_CURRENT_TIME;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_convert_selection(c, window, atoms[0], atoms[1], atoms[2], XCB_CURRENT_TIME);
        xcb_flush(c);
        QElapsedTimer timer;
        timer.start();
        bool answered = false;
        while (!answered && !xcb_connection_has_error(c) && timer.elapsed() < ManagerTimeoutMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
                const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
                if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY ||
                    notify->requestor != window)
                    continue;
                answered = true;
                if (notify->property == XCB_ATOM_NONE)
                    continue;
                const XcbReply<xcb_get_property_reply_t> value(xcb_get_property_reply(
                    c, xcb_get_property(c, 1, window, notify->property, XCB_ATOM_ANY, 0, 1),
                    nullptr));
                if (value && value->format == 32 && xcb_get_property_value_length(value.get()) >= 4)
                    time =
                        *static_cast<const xcb_timestamp_t*>(xcb_get_property_value(value.get()));
            }
            if (!answered) {
                pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
                ::poll(&p, 1, 1);
            }
        }
        // The answer is the program's only if the program owned the clipboard throughout:
        // ownership that went elsewhere never comes back by itself.
        if (SelectionOwner(c, atoms[0]) != owner || !QGuiApplication::clipboard()->ownsClipboard())
            time = XCB_CURRENT_TIME;
    }
    xcb_disconnect(c);
    return time;
}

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

} // namespace

// Both encodings in one memory file laid out as the keeper reads it. Qt's clipboard serves
// views of the same bytes, so nothing is copied when the keeper takes over.
struct TClipboard::TSharedImage {
    explicit TSharedImage(const QImage& image) {
        const QByteArray png = EncodePng(image);
        const size_t bitmapSize = BitmapFileSize(image);
        Size = sizeof(TClipboardKeeperHeader) + size_t(png.size()) + bitmapSize;
        Fd = ::memfd_create("tolva-clipboard", MFD_CLOEXEC);
        if (Fd < 0 || ::ftruncate(Fd, off_t(Size)) != 0)
            Fail();
        void* map = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, Fd, 0);
        if (map == MAP_FAILED)
            Fail();
        Map = static_cast<char*>(map);
        TClipboardKeeperHeader header{};
        std::memcpy(header.Magic, ClipboardKeeperMagic, sizeof header.Magic);
        header.PngSize = uint64_t(png.size());
        header.BitmapSize = uint64_t(bitmapSize);
        std::memcpy(Map, &header, sizeof header);
        char* pngAt = Map + sizeof header;
        std::memcpy(pngAt, png.constData(), size_t(png.size()));
        EncodeBitmapTo(image, pngAt + png.size());
        Png = QByteArray::fromRawData(pngAt, png.size());
        Bitmap = QByteArray::fromRawData(pngAt + png.size(), qsizetype(bitmapSize));
    }
    ~TSharedImage() {
        if (Map)
            ::munmap(Map, Size);
        if (Fd >= 0)
            ::close(Fd);
    }
    TSharedImage(const TSharedImage&) = delete;
    TSharedImage& operator=(const TSharedImage&) = delete;

    [[noreturn]] void Fail() {
        const int code = errno;
        if (Fd >= 0)
            ::close(Fd);
        throw std::system_error(code, std::generic_category(), "Clipboard memory");
    }

    int Fd = -1;
    char* Map = nullptr;
    size_t Size = 0;
    QByteArray Png;
    QByteArray Bitmap;
};

TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

void TClipboard::Assign(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw std::invalid_argument("The image has no pixels");
    auto shared = std::make_unique<TSharedImage>(image);
    auto* data = new QMimeData;
    data->setData(BitmapMimeType, shared->Bitmap);
    data->setData(PngMimeType, shared->Png);
    // Replaces every format the clipboard held, ours or another program's; the previous
    // image's views go with Qt's previous data, before its memory is released below.
    QGuiApplication::clipboard()->setMimeData(data);
    FImage = std::move(shared);
}

bool TClipboard::StillOwned() const {
    if (!FImage || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // Lets a pending SelectionClear arrive, so a paste taken over just now counts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return QGuiApplication::clipboard()->ownsClipboard() && ServerSaysOurs();
}

TClipboard::THandOver TClipboard::HandOver() {
    THandOver result = THandOver::None;
    if (StillOwned()) {
        if (HandToManager()) {
            // The manager holds a copy now; letting go keeps Qt's own exit path from
            // asking it to save everything a second time.
            QGuiApplication::clipboard()->clear();
            result = THandOver::Manager;
        } else if (HandToKeeper())
            result = THandOver::Keeper;
    }
    return result;
}

// The freedesktop clipboard-manager protocol: convert CLIPBOARD_MANAGER to SAVE_TARGETS with
// the targets to save in our property; the manager fetches them from the clipboard owner
// (Qt's window, served by the event loop run here) and answers with a SelectionNotify.
bool TClipboard::HandToManager() {
    if (!ManagerRuns())
        return false;
    // A connection of its own: the answer comes as an event, which Qt's event reader would
    // take from Qt's connection before this loop could see it.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool saved = false;
    if (!xcb_connection_has_error(c)) {
        const char* const names[] = {"CLIPBOARD_MANAGER", "SAVE_TARGETS", "TOLVA_SAVE_TARGETS",
                                     PngMimeType, BitmapMimeType};
        const auto atoms = InternAtoms(c, names);
        const xcb_atom_t manager = atoms[0];
        if (manager != XCB_ATOM_NONE && SelectionOwner(c, manager) != XCB_WINDOW_NONE) {
            const xcb_atom_t save = atoms[1];
            const xcb_atom_t property = atoms[2];
            const xcb_atom_t targets[] = {atoms[3], atoms[4]};
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            const xcb_window_t window = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, 2,
                                targets);
            xcb_convert_selection(c, window, manager, save, property, XCB_CURRENT_TIME);
            xcb_flush(c);

            QElapsedTimer timer;
            timer.start();
            bool answered = false;
            while (!answered && !xcb_connection_has_error(c) &&
                   timer.elapsed() < ManagerTimeoutMs) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                while (const XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
                    if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
                        if (notify->requestor == window && notify->selection == manager) {
                            answered = true;
                            saved = notify->property != XCB_ATOM_NONE;
                        }
                    }
                }
                if (!answered) {
                    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
                    ::poll(&p, 1, 1);
                }
            }
        }
    }
    xcb_disconnect(c);
    return saved;
}

// Starts the keeper in a session of its own; the keeper forks once more and its first
// process exits, so init adopts it and the program leaves no child behind. Returns once the
// keeper owns the clipboard, or has exited without it.
bool TClipboard::HandToKeeper() {
    const xcb_timestamp_t time = OwnTimestamp();
    if (time == XCB_CURRENT_TIME)
        return false;
    const QString path = KeeperPath.isEmpty()
                             ? QCoreApplication::applicationDirPath() + "/TolvaClipboardKeeper"
                             : KeeperPath;
    const QByteArray program = QFile::encodeName(path);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    // Copies above the target numbers, so that placing one cannot overwrite the other.
    const int image = ::fcntl(FImage->Fd, F_DUPFD_CLOEXEC, 10);
    const int readyOut = ::fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
    ::close(ready[1]);
    // The keeper finds the image at descriptor 3 and the ready pipe at 4; nothing else of
    // ours goes with it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_adddup2(&actions, image, 3);
    posix_spawn_file_actions_adddup2(&actions, readyOut, 4);
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    QByteArray timestamp = QByteArray::number(time);
    char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("3"),
                          const_cast<char*>("4"), timestamp.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(image);
    ::close(readyOut);
    bool held = false;
    if (spawned == 0) {
        held = WaitReady(ready[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(ready[0]);
    return held;
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}
