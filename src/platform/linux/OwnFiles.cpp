#include "platform/OwnFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString randomTag() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i) tag += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
    return tag;
}

Occupant kindOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return Occupant::file;
    if (S_ISFIFO(info.st_mode)) return Occupant::pipe;
    if (S_ISDIR(info.st_mode)) return Occupant::folder;
    if (S_ISSOCK(info.st_mode)) return Occupant::socket;
    return Occupant::device;
}

int renameEncoded(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link (of a link itself) fails rather than replace.
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat info {};
    if (::lstat(to.constData(), &info) == 0) return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Every name `<path><suffix>`, `-2` … in turn, until `take` answers something but EEXIST.
std::optional<QString> firstFreeName(const QString& path, const QString& suffix,
                                     const std::function<int(const QByteArray&)>& take) {
    for (int n = 1; n <= 1000; ++n) {
        const QString target = path + suffix + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        const int error = take(encoded(target));
        if (error == 0) return target;
        if (error != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Writes everything, a piece at a time so that `stop` is heard between pieces: 0 or the errno value.
int writeAll(int fd, QByteArrayView bytes, const std::stop_token& stop) {
    constexpr qsizetype piece = 1024 * 1024;
    for (qsizetype done = 0; done < bytes.size();) {
        if (stop.stop_requested()) return ECANCELED;
        const size_t size = static_cast<size_t>(std::min(piece, bytes.size() - done));
        const ssize_t written = ::write(fd, bytes.data() + done, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += written;
    }
    return 0;
}

// A new file under a staging name in `folder`, never through a link: its descriptor, or -1 with errno.
int createStaging(const QString& folder, const QString& name, QByteArray* staging) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *staging = encoded(folder + QLatin1Char('/') + stagingName(name, randomTag()));
        const int fd = ::open(staging->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The file written to its staging name in `folder` and flushed: 0 or the errno value, with the
// staging file removed.
int writeStaging(const QString& folder, const QString& name, QByteArrayView bytes, const std::stop_token& stop,
                 std::optional<mode_t> mode, QByteArray* staging) {
    const int fd = createStaging(folder, name, staging);
    if (fd < 0) return errno;
    int error = 0;
    if (mode && ::fchmod(fd, *mode) != 0) error = errno;
    if (!error) error = writeAll(fd, bytes, stop);
    if (!error && ::fsync(fd) != 0) error = errno;
    // A network file system may tell a failed write only now.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && stop.stop_requested()) error = ECANCELED;
    if (error) ::unlink(staging->constData());
    return error;
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

Occupant occupant(const QString& path) {
    const QByteArray name = encoded(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) return Occupant::nothing;
    if (!S_ISLNK(info.st_mode)) return kindOf(info);
    if (::stat(name.constData(), &info) == 0) return Occupant::link;
    return errno == ELOOP ? Occupant::linkLoop : errno == ENOENT || errno == ENOTDIR ? Occupant::linkToNothing
                                                                                      : Occupant::link;
}

QString describe(Occupant occupant) {
    switch (occupant) {
    case Occupant::nothing:
    case Occupant::file: break;
    case Occupant::link: return QStringLiteral("a symbolic link");
    case Occupant::linkToNothing: return QStringLiteral("a link leading nowhere");
    case Occupant::linkLoop: return QStringLiteral("a link loop");
    case Occupant::pipe: return QStringLiteral("a named pipe");
    case Occupant::folder: return QStringLiteral("a folder");
    case Occupant::socket: return QStringLiteral("a socket");
    case Occupant::device: return QStringLiteral("a device");
    }
    return {};
}

std::optional<QString> setAside(const QString& path, const QString& suffix) {
    const QByteArray from = encoded(path);
    return firstFreeName(path, suffix, [&from](const QByteArray& to) { return renameEncoded(from, to); });
}

std::optional<QString> keepCopy(const QString& path, const QString& suffix, QByteArrayView bytes) {
    QByteArray staging;
    if (writeStaging(folderOf(path), nameOf(path), bytes, {}, std::nullopt, &staging) != 0) return std::nullopt;
    std::optional<QString> kept =
        firstFreeName(path, suffix, [&staging](const QByteArray& to) { return renameEncoded(staging, to); });
    if (!kept) ::unlink(staging.constData());
    return kept;
}

int readFile(const QString& path, qint64 maxBytes, QByteArray* bytes) {
    const QByteArray name = encoded(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? EINVAL : errno;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) error = errno;
    else if (!S_ISREG(info.st_mode)) error = EINVAL;
    else if (info.st_size > maxBytes) error = EFBIG;
    QByteArray read;
    while (!error) {
        char buffer[64 * 1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        else if (got == 0) break;
        else if (read.size() + got > maxBytes) error = EFBIG;  // grew while read
        else read.append(buffer, got);
    }
    ::close(fd);
    if (!error) *bytes = std::move(read);
    return error;
}

int renameNoReplace(const QString& from, const QString& to) { return renameEncoded(encoded(from), encoded(to)); }

QString stagingName(const QString& name, const QString& tag) { return QLatin1Char('.') + name + stagingInfix + tag; }

int replaceFile(const QString& path, QByteArrayView bytes, std::stop_token stop) {
    const QByteArray target = encoded(path);
    struct stat old {};
    std::optional<mode_t> mode;
    if (::lstat(target.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
        // A file marked read-only stays as it is, also for the superuser, whom access() never refuses.
        const bool writable = ::geteuid() == 0 ? (old.st_mode & 0222) != 0
                                               : ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) == 0;
        if (!writable) return EACCES;
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return errno;
    }
    QByteArray staging;
    if (const int error = writeStaging(folderOf(path), nameOf(path), bytes, stop, mode, &staging)) return error;
    if (::rename(staging.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(staging.constData());
        return error;
    }
    return 0;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (fd_ < 0) return;
    // Removed while still held, and only while the name is still this file: a copy that opened it
    // meanwhile finds, once it holds it, that the name no longer leads to it (see take).
    const QByteArray name = encoded(path_);
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        ::unlink(name.constData());
    ::close(fd_);  // closing the last descriptor ends the lock
    fd_ = -1;
}

FileLock::Result FileLock::take(const QString& path) {
    release();
    const QByteArray name = encoded(path);
    const auto notAFile = [&path] { return Result{Outcome::notAFile, occupant(path), 0}; };
    // A name that moves away between the open and the lock is opened again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) return notAFile();
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return notAFile();
            return {Outcome::failed, Occupant::nothing, errno};
        }
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return notAFile();
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return {Outcome::heldElsewhere, Occupant::file, 0};
            return {Outcome::failed, Occupant::nothing, error};
        }
        struct stat now {};
        if (::lstat(name.constData(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        path_ = path;
        // For a person who wonders who holds it; the lock itself does not depend on it.
        const QByteArray holder = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.constData(), static_cast<size_t>(holder.size()), 0);
        }
        return {Outcome::taken, Occupant::file, 0};
    }
    return {Outcome::failed, Occupant::nothing, EAGAIN};
}

}  // namespace platform
