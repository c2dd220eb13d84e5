#include "platform/ui/Clipboard.h"

#include "platform/keeper/ClipboardKeeper.h"
#include "platform/ui/ImageEncoders.h"
#include "platform/winapi/XcbReply.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>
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
// A keeper answers once it owns the clipboard, or exits. It is waited for that long at most;
// one that comes later still serves, as it claims with the program's own timestamp.
constexpr int KeeperTimeoutMs = 30000;
// Replies from the program's own clipboard owner, served by the event loop run here.
constexpr int OwnAnswerTimeoutMs = 3000;
// An event the program sends itself arrives at once; this only bounds a wait for nothing.
constexpr int OwnEventTimeoutMs = 1000;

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

} // namespace

// The image's pixels in one memory file laid out as the keeper reads it: handing it over
// costs nothing, and finishing costs a copy of the pixels rather than two encodings.
struct TClipboard::TSharedImage {
    explicit TSharedImage(const QImage& image) {
        const QImage pixels = As32Bit(image);
        TClipboardKeeperHeader header =
            ClipboardKeeperHeaderFor(uint32_t(pixels.width()), uint32_t(pixels.height()),
                                     pixels.format() == QImage::Format_ARGB32);
        const size_t rowBytes = size_t(header.Width) * 4;
        Size = sizeof header + rowBytes * header.Height;
        Fd = ::memfd_create("tolva-clipboard", MFD_CLOEXEC);
        if (Fd < 0)
            Fail();
        std::vector<iovec> parts{{&header, sizeof header}};
        for (uint32_t y = 0; y < header.Height; ++y)
            parts.push_back({const_cast<uchar*>(pixels.constScanLine(int(y))), rowBytes});
        WriteAll(std::move(parts));
        void* map = ::mmap(nullptr, Size, PROT_READ, MAP_SHARED, Fd, 0);
        if (map == MAP_FAILED)
            Fail();
        Map = map;
        Pixels = {static_cast<const uint8_t*>(map) + sizeof header, header.Width, header.Height,
                  rowBytes, (header.Flags & ClipboardKeeperAlpha) != 0};
    }
    ~TSharedImage() {
        if (Map)
            ::munmap(Map, Size);
        if (Fd >= 0)
            ::close(Fd);
    }
    TSharedImage(const TSharedImage&) = delete;
    TSharedImage& operator=(const TSharedImage&) = delete;

    // Writes the parts from the start of the file. The kernel fills the file's pages
    // straight from them: no page is zeroed or faulted in first, which at 4K costs more than
    // the copy itself.
    void WriteAll(std::vector<iovec> parts) {
        off_t offset = 0;
        size_t next = 0;
        while (next < parts.size()) {
            const int count = int(std::min<size_t>(parts.size() - next, IOV_MAX));
            const ssize_t written = ::pwritev(Fd, &parts[next], count, offset);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                errno = written == 0 ? ENOSPC : errno;
                Fail();
            }
            offset += written;
            size_t left = size_t(written);
            while (next < parts.size() && left >= parts[next].iov_len)
                left -= parts[next++].iov_len;
            if (left > 0) {
                parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + left;
                parts[next].iov_len -= left;
            }
        }
    }

    [[noreturn]] void Fail() {
        const int code = errno;
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
        throw std::system_error(code, std::generic_category(), "Clipboard memory");
    }

    int Fd = -1;
    void* Map = nullptr;
    size_t Size = 0;
    TPixelRows Pixels;
};

namespace {

// Offers both formats and makes each when a paste first asks for it, from the pixels the
// keeper would be given. What it hands Qt is its own copy: a transfer in steps keeps it
// past a new Assign.
class TLazyImageData : public QMimeData {
public:
    explicit TLazyImageData(std::shared_ptr<const TClipboard::TSharedImage> image)
        : FImage(std::move(image)) {}

    QStringList formats() const override {
        return {QString::fromLatin1(BitmapMimeType), QString::fromLatin1(PngMimeType)};
    }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType == QLatin1String(BitmapMimeType))
            return Encoded(FBitmap, EncodeBitmapFile);
        if (mimeType == QLatin1String(PngMimeType))
            return Encoded(FPng, EncodePngFile);
        return {};
    }

private:
    using TEncoder = std::unique_ptr<TFileBuffer> (*)(const TPixelRows&);

    // Called from Qt's event handling, where nothing may throw: a format that cannot be
    // made is served empty.
    QByteArray Encoded(QByteArray& cache, TEncoder encode) const {
        if (cache.isEmpty()) {
            try {
                const auto file = encode(FImage->Pixels);
                cache =
                    QByteArray(reinterpret_cast<const char*>(file->Data()), qsizetype(file->Size));
            } catch (const std::exception&) {
                return {};
            }
        }
        return cache;
    }

    std::shared_ptr<const TClipboard::TSharedImage> FImage;
    mutable QByteArray FBitmap, FPng;
};

} // namespace

TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

void TClipboard::Assign(const QImage& image) {
    // What could not be pasted is not offered: the size check throws as an empty image does.
    BitmapFileSize(image);
    auto shared = std::make_shared<TSharedImage>(image);
    // Replaces every format the clipboard held, ours or another program's.
    QGuiApplication::clipboard()->setMimeData(new TLazyImageData(shared));
    FImage = std::move(shared);
}

bool TClipboard::StillOwned() const {
    if (!FImage || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // Lets a pending SelectionClear arrive, so a paste taken over just now counts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return QGuiApplication::clipboard()->ownsClipboard() && OurOwnerWindow() != XCB_WINDOW_NONE;
}

// The selection is never given up here: by the time the program lets go, another client (the
// manager, most likely) may own it, and a release carries no owner to check. What is left for
// the exit is only Qt's own belief that it owns the clipboard, which ForgetOwnership ends.
TClipboard::THandOver TClipboard::HandOver() {
    if (!StillOwned())
        return THandOver::None;
    const xcb_window_t window = OurOwnerWindow();
    const xcb_timestamp_t claimed = OwnTimestamp();
    if (claimed == XCB_CURRENT_TIME)
        return THandOver::None;
    THandOver result = THandOver::None;
    if (AskManagerToSave() == TManagerAnswer::Saved) {
        GiveManagerTimeToTake();
        result = THandOver::Manager;
    } else if (StillOwned() && HandToKeeper(claimed)) {
        result = THandOver::Keeper;
    }
    ForgetOwnership(window, claimed);
    return result;
}

// The freedesktop clipboard-manager protocol: convert CLIPBOARD_MANAGER to SAVE_TARGETS with
// the targets to save in our property; the manager fetches them from the clipboard owner
// (Qt's window, served by the event loop run here) and answers with a SelectionNotify.
TClipboard::TManagerAnswer TClipboard::AskManagerToSave() {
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
void TClipboard::GiveManagerTimeToTake() {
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
void TClipboard::ForgetOwnership(xcb_window_t window, xcb_timestamp_t claimed) {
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

namespace {

// How a keeper's start went: whether it said that it holds the clipboard, and how its first
// process ended (-1 when it did not exit normally or never ran).
struct TKeeperStart {
    bool Ready = false;
    int Exit = -1;
};

// The image and the ready pipe as the keeper finds them.
constexpr int KeeperImageFd = 3;
constexpr int KeeperReadyFd = 4;

QByteArray KeeperProgram(const QString& configured) {
    return QFile::encodeName(configured.isEmpty()
                                 ? QCoreApplication::applicationDirPath() + "/TolvaClipboardKeeper"
                                 : configured);
}

// Starts the keeper in a session of its own; the keeper forks once more and its first
// process exits, so init adopts it and the program leaves no child behind. Returns once the
// keeper holds the clipboard, or has exited without it.
TKeeperStart StartKeeper(const QByteArray& program, int imageFd,
                         const std::vector<QByteArray>& arguments) {
    TKeeperStart start;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return start;
    // Copies above the target numbers, so that placing one cannot overwrite the other.
    const int image = ::fcntl(imageFd, F_DUPFD_CLOEXEC, 10);
    const int readyOut = ::fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
    ::close(ready[1]);
    // Nothing else of ours goes with it: its standard streams are /dev/null.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_adddup2(&actions, image, KeeperImageFd);
    posix_spawn_file_actions_adddup2(&actions, readyOut, KeeperReadyFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, KeeperReadyFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(image);
    ::close(readyOut);
    if (spawned == 0) {
        start.Ready = WaitReady(ready[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            start.Exit = WEXITSTATUS(status);
    }
    ::close(ready[0]);
    return start;
}

} // namespace

bool TClipboard::HandToKeeper(xcb_timestamp_t time) {
    return StartKeeper(KeeperProgram(KeeperPath), FImage->Fd,
                       {QByteArray::number(KeeperImageFd), QByteArray::number(KeeperReadyFd),
                        QByteArray::number(time)})
        .Ready;
}

TClipboard::TWaylandKeeper TClipboard::HandToWaylandKeeper() {
    if (!FImage)
        return TWaylandKeeper::Failed;
    const TKeeperStart start = StartKeeper(
        KeeperProgram(KeeperPath), FImage->Fd,
        {"--wayland", QByteArray::number(KeeperImageFd), QByteArray::number(KeeperReadyFd)});
    if (start.Ready)
        return TWaylandKeeper::Serving;
    return start.Exit == ClipboardKeeperNoDataControl ? TWaylandKeeper::NoDataControl
                                                      : TWaylandKeeper::Failed;
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}
