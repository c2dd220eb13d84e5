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
#include <cstring>
#include <fcntl.h>
#include <memory>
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

// Starts the keeper in a session of its own; the keeper forks once more and its first
// process exits, so init adopts it and the program leaves no child behind. Returns once the
// keeper holds the clipboard, or has exited without it.
TClipboard::TKeeperStart SpawnKeeper(const QByteArray& program, int imageFd,
                                     const std::vector<QByteArray>& arguments) {
    TClipboard::TKeeperStart start;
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
    posix_spawn_file_actions_adddup2(&actions, image, TClipboard::KeeperImageFd);
    posix_spawn_file_actions_adddup2(&actions, readyOut, TClipboard::KeeperReadyFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, TClipboard::KeeperReadyFd + 1);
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

TClipboard::TKeeperStart TClipboard::StartKeeper(const std::vector<QByteArray>& arguments) const {
    if (!FImage)
        return {};
    return SpawnKeeper(KeeperProgram(KeeperPath), FImage->Fd, arguments);
}

TClipboard* Clipboard() {
    static TClipboard clipboard;
    return &clipboard;
}
