#include "platform/ui/Clipboard.h"

#include "platform/ui/ClipboardKeeper.h"
#include "platform/ui/ImageWriters.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <array>
#include <cerrno>
#include <cstdlib>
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

// A manager copies every target before it answers; a keeper answers once it owns the
// clipboard. Past these the image is given up rather than the exit held up for good.
constexpr int ManagerTimeoutMs = 3000;
constexpr int KeeperTimeoutMs = 2000;

// Interns several names in one round trip.
template <size_t N>
std::array<xcb_atom_t, N> InternAtoms(xcb_connection_t* c, const char* const (&names)[N]) {
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms;
    for (size_t i = 0; i < N; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    return atoms;
}

xcb_window_t SelectionOwner(xcb_connection_t* c, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

// Waits for the keeper's ready byte; false when it failed or fell silent.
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

// Whether a clipboard manager runs, asked on Qt's own connection: the common case of none
// costs no connection of its own.
bool ManagerRuns() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const char name[] = "CLIPBOARD_MANAGER";
    // Only if it exists: a display where no manager ever ran has no such atom.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    const bool known = atom && atom->atom != XCB_ATOM_NONE;
    const xcb_window_t owner =
        known ? SelectionOwner(c, atom->atom) : xcb_window_t(XCB_WINDOW_NONE);
    std::free(atom);
    return owner != XCB_WINDOW_NONE;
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
    return QGuiApplication::clipboard()->ownsClipboard();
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
                while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                    if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                        auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                        if (notify->requestor == window && notify->selection == manager) {
                            answered = true;
                            saved = notify->property != XCB_ATOM_NONE;
                        }
                    }
                    std::free(event);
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
// keeper owns the clipboard.
bool TClipboard::HandToKeeper() {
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
    char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("3"),
                          const_cast<char*>("4"), nullptr};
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
