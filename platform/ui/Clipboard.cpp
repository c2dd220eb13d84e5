#include "platform/ui/Clipboard.h"

#include "platform/keeper/ClipboardKeeper.h"
#include "platform/ui/Backend.h"
#include "platform/ui/ImageEncoders.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The pixels as assigned, a share of the image they came from: whoever writes to that image
// later copies it first.
struct TClipboard::TAssignedImage {
    explicit TAssignedImage(const QImage& image) : Image(As32Bit(image)), Pixels(RowsOf(Image)) {}

    const QImage Image;
    const TPixelRows Pixels;
};

namespace {

// Offers both formats and makes each when a paste first asks for it, from the assigned
// pixels. What it hands Qt is its own copy: a transfer in steps keeps it past a new Assign.
class TLazyImageData : public QMimeData {
public:
    explicit TLazyImageData(std::shared_ptr<const TClipboard::TAssignedImage> image)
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

    std::shared_ptr<const TClipboard::TAssignedImage> FImage;
    mutable QByteArray FBitmap, FPng;
};

} // namespace

TClipboard::TClipboard() = default;
TClipboard::~TClipboard() = default;

void TClipboard::Assign(const QImage& image) {
    // What could not be pasted is not offered: the size check throws as an empty image does.
    BitmapFileSize(image);
    auto shared = std::make_shared<TAssignedImage>(image);
    // Replaces every format the clipboard held, ours or another program's.
    QGuiApplication::clipboard()->setMimeData(new TLazyImageData(shared));
    FImage = std::move(shared);
}

bool TClipboard::Assigned() const {
    return FImage != nullptr;
}

TClipboard::THandOver TClipboard::HandOver() {
    return FImage ? CurrentBackend().HandOverClipboard(*this) : THandOver::None;
}

namespace {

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

QByteArray KeeperProgram(const QString& configured) {
    return QFile::encodeName(configured.isEmpty()
                                 ? QCoreApplication::applicationDirPath() + "/TolvaClipboardKeeper"
                                 : configured);
}

// The keeper's memory file as it is written: the header, then the rows without padding.
struct TPayload {
    TClipboardKeeperHeader Header;
    std::vector<iovec> Parts;

    explicit TPayload(const TPixelRows& pixels)
        : Header(ClipboardKeeperHeaderFor(pixels.Width, pixels.Height, pixels.Alpha)) {
        const size_t rowBytes = size_t(pixels.Width) * 4;
        Parts.push_back({&Header, sizeof Header});
        for (uint32_t y = 0; y < pixels.Height; ++y)
            Parts.push_back({const_cast<uint8_t*>(pixels.Row(y)), rowBytes});
    }
    TPayload(const TPayload&) = delete;
    TPayload& operator=(const TPayload&) = delete;
};

// Writes the parts from the start of the file; false when the file takes no more. The
// kernel fills the file's pages straight from them: no page is zeroed or faulted in first,
// which at 4K costs more than the copy itself. Nothing but system calls, as it also runs in
// a process split off a program with threads.
bool WriteParts(int fd, std::vector<iovec>& parts) noexcept {
    off_t offset = 0;
    size_t next = 0;
    while (next < parts.size()) {
        const int count = int(std::min<size_t>(parts.size() - next, IOV_MAX));
        const ssize_t written = ::pwritev(fd, &parts[next], count, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        offset += written;
        size_t left = size_t(written);
        while (next < parts.size() && left >= parts[next].iov_len)
            left -= parts[next++].iov_len;
        if (left > 0) {
            parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + left;
            parts[next].iov_len -= left;
        }
    }
    return true;
}

// Closes every descriptor but the three.
void KeepOnly(int a, int b, int c) noexcept {
    int kept[] = {a, b, c};
    std::sort(std::begin(kept), std::end(kept));
    unsigned from = 0;
    for (int fd : kept) {
        if (unsigned(fd) > from)
            ::close_range(from, unsigned(fd) - 1, 0);
        from = unsigned(fd) + 1;
    }
    ::close_range(from, ~0u, 0);
}

// A process split off the program that writes the payload into the memory file once the
// program lets it start, and then says so on a pipe. It sees the pixels as they were at the
// split (the kernel shares them until either side writes), holds nothing else of the program
// and is adopted by init: the program does not wait for the copy.
struct TWriter {
    pid_t First = -1; // exits at once, for the program to reap
    int Filled = -1;  // for the keeper: one byte once the file is complete
    int Start = -1;   // the program's end: closing it starts the copy
};

bool StartWriter(int file, TPayload& payload, TWriter& writer) {
    int filled[2], start[2];
    if (::pipe2(filled, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(start, O_CLOEXEC) != 0) {
        ::close(filled[0]);
        ::close(filled[1]);
        return false;
    }
    // _Fork: no fork handlers, since only system calls follow in the child.
    const pid_t first = ::_Fork();
    if (first == 0) {
        if (::_Fork() == 0) {
            KeepOnly(file, filled[1], start[0]);
            // Behind whatever the user waits for.
            ::setpriority(PRIO_PROCESS, 0, 10);
            char byte;
            while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
            }
            const char complete = ClipboardKeeperFilled;
            if (WriteParts(file, payload.Parts))
                (void)!::write(filled[1], &complete, 1);
        }
        ::_exit(0);
    }
    ::close(filled[1]);
    ::close(start[0]);
    if (first < 0) {
        ::close(filled[0]);
        ::close(start[1]);
        return false;
    }
    writer = {first, filled[0], start[1]};
    return true;
}

void Reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts the keeper in a session of its own; the keeper forks once more and its first
// process exits, so init adopts it and the program leaves no child behind. Returns once the
// keeper holds the clipboard, or has exited without it. filledFd is the pipe that says the
// image is complete, -1 when it is already.
TClipboard::TKeeperStart SpawnKeeper(const QByteArray& program, int imageFd, int filledFd,
                                     const std::vector<QByteArray>& arguments) {
    TClipboard::TKeeperStart start;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return start;
    // Copies above the target numbers, so that placing one cannot overwrite another.
    const int image = ::fcntl(imageFd, F_DUPFD_CLOEXEC, 10);
    const int readyOut = ::fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
    const int filled = filledFd >= 0 ? ::fcntl(filledFd, F_DUPFD_CLOEXEC, 10) : -1;
    ::close(ready[1]);
    // Nothing else of ours goes with it: its standard streams are /dev/null.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_adddup2(&actions, image, TClipboard::KeeperImageFd);
    posix_spawn_file_actions_adddup2(&actions, readyOut, TClipboard::KeeperReadyFd);
    int last = TClipboard::KeeperReadyFd;
    if (filled >= 0) {
        posix_spawn_file_actions_adddup2(&actions, filled, TClipboard::KeeperFilledFd);
        last = TClipboard::KeeperFilledFd;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, last + 1);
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
    if (filled >= 0)
        ::close(filled);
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

TClipboard::TKeeperStart TClipboard::StartKeeper(const std::vector<QByteArray>& arguments,
                                                 TKeeperFill fill) const {
    if (!FImage)
        return {};
    const int file = ::memfd_create("tolva-clipboard", MFD_CLOEXEC);
    if (file < 0)
        return {};
    TPayload payload(FImage->Pixels);
    TKeeperStart start;
    if (fill == TKeeperFill::BeforeStart) {
        if (WriteParts(file, payload.Parts))
            start = SpawnKeeper(KeeperProgram(KeeperPath), file, -1, arguments);
    } else {
        TWriter writer;
        if (StartWriter(file, payload, writer)) {
            start = SpawnKeeper(KeeperProgram(KeeperPath), file, writer.Filled, arguments);
            // The copy starts once the keeper has claimed the clipboard: until then the two
            // would compete for the processor while the program waits.
            ::close(writer.Start);
            ::close(writer.Filled);
            Reap(writer.First);
        }
    }
    ::close(file);
    return start;
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}
