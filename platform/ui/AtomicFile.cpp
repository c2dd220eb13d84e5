#include "platform/ui/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void ThrowWriteError(const QString& path, int code) {
    throw EInOutError(QStringLiteral("Cannot save \"%1\". %2").arg(path, qt_error_string(code)),
                      code);
}

int WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= size_t(n);
    }
    return 0;
}

} // namespace

void WriteFileReplacing(const QString& path, const char* data, size_t size) {
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = target.left(slash + 1);
    const QByteArray name = target.mid(slash + 1);
    if (name.isEmpty())
        ThrowWriteError(path, EISDIR);

    // The temporary file sits beside the target so that the rename stays in one file system;
    // created with 0666 so the umask gives it the mode a new file would have.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder + '.' + name.left(200) + '.' +
               QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 16))
            ThrowWriteError(path, errno);
    }
    struct stat existing;
    if (::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);

    int error = WriteAll(fd, data, size);
    // On disk before the rename, so that a crash cannot leave an empty file under the name.
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        ThrowWriteError(path, error);
    }
}

void WriteFileReplacing(const QString& path, const QByteArray& data) {
    WriteFileReplacing(path, data.constData(), size_t(data.size()));
}
