/*
 * Opens a file through the system's open() on the path's raw bytes, refuses directories, and hands
 * the descriptor to the QFile, which then owns and closes it.
 */
#include "rawfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool openFileForReading(const QByteArray& path, QFile* file, QIODevice::OpenMode mode,
                        QString* error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    // A path with a NUL in it would name a different file.
    if (path.isEmpty() || path.contains('\0'))
        return fail(ENOENT);
    int fd;
    // Retries whenever a signal interrupts open().
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno);
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // When fstat fails, info stays zeroed, so S_ISDIR is false and errno gives the reason.
        const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(code);
    }
    // Write access is stripped from the caller's mode, since the descriptor is read-only.
    if (!file->open(fd, (mode | QIODevice::ReadOnly) & ~QIODevice::WriteOnly,
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = file->errorString();
        return false;
    }
    return true;
}
