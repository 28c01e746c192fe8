#include "platform/OwnFiles.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

std::mutex hookMutex;
std::shared_ptr<const DiskStepHook> hook;

// The errno value the test's disk gives for the step, or 0.
int fault(DiskStep step, const QByteArray& path) {
    std::shared_ptr<const DiskStepHook> current;
    {
        std::lock_guard lock(hookMutex);
        current = hook;
    }
    return current && *current ? (*current)(step, QFile::decodeName(path)) : 0;
}

// Runs `call` unless the test's disk fails the step: its result, with errno set either way.
template <typename Call>
int step(DiskStep which, const QByteArray& path, Call call) {
    if (const int error = fault(which, path)) {
        errno = error;
        return -1;
    }
    return call();
}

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
    if (step(DiskStep::renameNoReplace, to, [&] {
            return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        }) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link (of a link itself) fails rather than replace. A
    // folder cannot be linked, and is then not moved: nothing is ever renamed over a name.
    if (step(DiskStep::link, to, [&] { return ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0); }) != 0)
        return errno;
    if (step(DiskStep::unlink, from, [&] { return ::unlink(from.constData()); }) != 0) {
        const int error = errno;
        ::unlink(to.constData());  // one name, as before
        return error;
    }
    return 0;
}

// Every name `<path><suffix>`, `-2` … in turn, until `take` answers something but EEXIST.
std::optional<QString> firstFreeName(const QString& path, const QString& suffix, int* error,
                                     const std::function<int(const QString&)>& take) {
    int result = EEXIST;
    for (int n = 1; n <= maxAsideNames && result == EEXIST; ++n) {
        const QString target = path + suffix + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        result = take(target);
        if (result == 0) return target;
    }
    if (error) *error = result;
    return std::nullopt;
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

FileStamp stampOf(const struct stat& info) {
    FileStamp result;
    result.kind = S_ISREG(info.st_mode) ? FileStamp::Kind::regular : FileStamp::Kind::other;
    result.device = static_cast<uint64_t>(info.st_dev);
    result.inode = static_cast<uint64_t>(info.st_ino);
    result.size = static_cast<int64_t>(info.st_size);
    result.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    result.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    result.changedSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
    result.changedNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
    return result;
}

// Seconds and nanoseconds as milliseconds, saturating: a file time can be set to any second.
int64_t milliseconds(int64_t seconds, int64_t nanoseconds, bool roundUp) {
    int64_t msecs = 0;
    if (__builtin_mul_overflow(seconds, int64_t{1000}, &msecs))
        return seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    const int64_t fraction = (nanoseconds + (roundUp ? 999999 : 0)) / 1000000;
    int64_t result = 0;
    if (__builtin_add_overflow(msecs, fraction, &result)) return std::numeric_limits<int64_t>::max();
    return result;
}

QString modeText(mode_t mode) { return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0')); }

QString userName(uid_t uid) {
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(uid);
}

// The owner, mode and the immutable and append-only marks of what has the name, a link itself.
struct Attributes {
    bool known = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    bool immutable = false;
    bool appendOnly = false;
};

Attributes attributesOf(const QByteArray& name) {
    Attributes result;
    struct statx info {};
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID, &info) != 0)
        return result;
    result.known = true;
    result.owner = info.stx_uid;
    result.group = info.stx_gid;
    result.mode = info.stx_mode;
    if ((info.stx_attributes_mask & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0) {
        result.immutable = (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
        result.appendOnly = (info.stx_attributes & STATX_ATTR_APPEND) != 0;
    } else if (S_ISREG(info.stx_mode) || S_ISDIR(info.stx_mode)) {
        // A file system that reports no attributes this way may still keep the flags.
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            result.immutable = (flags & FS_IMMUTABLE_FL) != 0;
            result.appendOnly = (flags & FS_APPEND_FL) != 0;
        }
        if (fd >= 0) ::close(fd);
    }
    return result;
}

bool inGroup(gid_t group) {
    if (group == ::getegid()) return true;
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    return std::find(groups, groups + std::max(count, 0), group) != groups + std::max(count, 0);
}

// Gives a regular file of this user that has no other name its owner's read and write back,
// through a descriptor that reaches the file itself, never a link: true when it did.
bool restoreOwnerAccess(const QByteArray& name) {
    const int fd = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool restored = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 &&
        (info.st_mode & 0600) != 0600) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        restored = ::chmod(self.constData(), (info.st_mode & 07777) | 0600) == 0;
    }
    ::close(fd);
    return restored;
}

// A file opened for reading, without blocking and (unless told) without following a link: a FIFO,
// a device or a link put in the folder must neither hang a reader nor be read. Plain system calls:
// a query opens thousands of files.
class ReadableFile {
public:
    ReadableFile(const QString& path, const ReadOptions& options) {
        const QByteArray name = encoded(path);
        const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (options.followLink ? 0 : O_NOFOLLOW);
        fd_ = ::open(name.constData(), flags);
        if (fd_ < 0 && errno == EACCES && options.restoreOwnerAccess && restoreOwnerAccess(name))
            fd_ = ::open(name.constData(), flags);
        if (fd_ < 0) {
            error_ = errno == ELOOP || errno == ENXIO ? EINVAL : errno;
            return;
        }
        if (::fstat(fd_, &info_) != 0) error_ = errno;
        else if (!S_ISREG(info_.st_mode)) error_ = EINVAL;
    }
    ~ReadableFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    int error() const { return error_; }
    int fd() const { return fd_; }
    const struct stat& info() const { return info_; }

    // The whole file, at most `maxBytes`: 0, EFBIG, or the errno value of the read.
    int readAll(qint64 maxBytes, QByteArray* bytes) const {
        if (info_.st_size > maxBytes) return EFBIG;
        // Sized from the file, one byte over to see its end at once, and room for the few bytes a
        // reader appends (the history's JSON reader), so that the text is never copied.
        const qint64 expected = std::min<qint64>(info_.st_size, maxBytes);
        QByteArray read;
        read.reserve(expected + 4);
        read.resize(expected + 1);
        qint64 total = 0;
        for (;;) {
            const ssize_t got = ::read(fd_, read.data() + total, static_cast<size_t>(read.size() - total));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno;
            if (got == 0) break;
            total += got;
            if (total < read.size()) continue;
            if (total > maxBytes) return EFBIG;  // grew while read
            read.resize(std::min(total * 2, maxBytes + 1));
        }
        read.truncate(total);
        *bytes = std::move(read);
        return 0;
    }

private:
    int fd_ = -1;
    int error_ = 0;
    struct stat info_ {};
};

// Whether anyone holds the open file open for writing, as far as the file system tells: a read
// lease is granted only while nobody does, and it is given back at once.
enum class Writers { none, some, unknown };
Writers writersOf(int fd) {
    // Were the lease broken in that instant, the signal is one whose default ends nothing.
    ::fcntl(fd, F_SETSIG, SIGURG);
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return Writers::none;
    }
    return errno == EAGAIN ? Writers::some : Writers::unknown;
}

int64_t nowMSecs() { return QDateTime::currentMSecsSinceEpoch(); }

// A process holds the file open for writing: it is waited for up to `patience`.
void waitForWriters(int fd, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (writersOf(fd) == Writers::some && std::chrono::steady_clock::now() < until) QThread::msleep(5);
}

// Whether the flock of some process holds the file (/proc/locks), for a file this user cannot open.
bool lockedByAnyone(const struct stat& info) {
    QByteArray text;
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16 * 1024];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, got);
    }
    ::close(fd);
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234567 0 EOF": the device as hexadecimal major:minor.
    const QByteArray wanted = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':' +
                              QByteArray::number(static_cast<qulonglong>(info.st_ino));
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.contains(wanted) && (fields.contains("FLOCK") || fields.contains("POSIX") || fields.contains("OFDLCK")))
            return true;
    }
    return false;
}

// The answer of a file system that cannot give a file without a name one.
constexpr int cannotName = -1;

// A new file written beside `path`. Where the file system allows, it has no name until it is whole
// (O_TMPFILE), so a process that ends during a write (killed, or quitting past a frozen disk whose
// calls come back only afterwards) leaves nothing; elsewhere it is written under a staging name,
// which it removes unless the file took another name.
class NewFile {
public:
    explicit NewFile(const QString& path) : folder_(encoded(folderOf(path))), name_(nameOf(path)) {}
    ~NewFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!staging_.isEmpty()) ::unlinkat(dirFd_, staging_.constData(), 0);
        if (dirFd_ >= 0) ::close(dirFd_);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // The bytes written and synced: 0, cannotName, or the errno value.
    int write(bool unnamed, std::optional<mode_t> mode, QByteArrayView bytes, const StopToken& stop) {
        dirFd_ = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0) return errno;
        if (unnamed) {
            fd_ = step(DiskStep::createUnnamed, folder_,
                       [&] { return ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
            if (fd_ < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? cannotName : errno;
        } else if (const int error = createStaging()) {
            return error;
        }
        if (mode && ::fchmod(fd_, *mode) != 0) return errno;
        if (const int error = writeAll(bytes, stop)) return error;
        if (step(DiskStep::sync, written(), [&] { return ::fsync(fd_); }) != 0) return errno;
        return stop.stopRequested() ? ECANCELED : 0;
    }

    // Gives the written file the name `to` in its folder, never replacing anything: 0, EEXIST,
    // cannotName, or the errno value.
    int linkAs(const QByteArray& to) {
        if (!staging_.isEmpty()) {
            const int error = renameEncoded(at(staging_), at(to));
            if (error == 0) staging_.clear();
            return error;
        }
        if (step(DiskStep::name, at(to), [&] { return ::linkat(fd_, "", dirFd_, to.constData(), AT_EMPTY_PATH); }) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM) return errno;
        // Without the capability AT_EMPTY_PATH asks for, the file is named through /proc.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        if (step(DiskStep::name, at(to), [&] {
                return ::linkat(AT_FDCWD, self.constData(), dirFd_, to.constData(), AT_SYMLINK_FOLLOW);
            }) == 0)
            return 0;
        return errno == ENOENT || errno == EPERM || errno == EXDEV ? cannotName : errno;
    }

    // A file written without a name gets a staging name: 0 or the errno value.
    int nameStaging() {
        int error = staging_.isEmpty() ? EEXIST : 0;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            const QByteArray tagged = encoded(stagingName(name_, randomTag()));
            error = linkAs(tagged);
            if (error == 0) staging_ = tagged;
        }
        return error;
    }

    // Takes the name of the file it was made for, replacing what had it, and syncs the folder.
    int replace() {
        if (const int error = nameStaging()) return error;
        // A network file system may tell a failed write only at the close.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return errno;
        const QByteArray target = encoded(name_);
        if (step(DiskStep::rename, at(target),
                 [&] { return ::renameat(dirFd_, staging_.constData(), dirFd_, target.constData()); }) != 0)
            return errno;
        staging_.clear();
        return syncFolder();
    }

    // Takes the name of the file it was made for only while that name holds `expected`, and syncs
    // the folder: 0, ESTALE when something else stands there (nothing is then replaced), or the
    // errno value.
    int replaceIf(const FileVersion& expected) {
        const QByteArray target = encoded(name_);
        if (!expected.exists) {
            // Linked without replacing: a file that took the name meanwhile stays.
            const int error = staging_.isEmpty() ? linkAs(target) : renameEncoded(at(staging_), at(target));
            if (error == EEXIST) return ESTALE;
            if (error) return error;
            staging_.clear();
            const int fd = std::exchange(fd_, -1);
            if (::close(fd) != 0) return errno;
            return syncFolder();
        }
        if (const int error = nameStaging()) return error;
        struct stat ours {};
        if (::fstat(fd_, &ours) != 0) return errno;
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return errno;
        if (step(DiskStep::exchange, at(target), [&] {
                return ::renameat2(dirFd_, staging_.constData(), dirFd_, target.constData(), RENAME_EXCHANGE);
            }) != 0) {
            if (errno == ENOENT) return ESTALE;  // gone meanwhile
            if (errno != EINVAL && errno != ENOSYS) return errno;
            // A file system that cannot swap two names: checked just before the rename.
            if (!holds(at(target), expected)) return ESTALE;
            if (step(DiskStep::rename, at(target),
                     [&] { return ::renameat(dirFd_, staging_.constData(), dirFd_, target.constData()); }) != 0)
                return errno;
            staging_.clear();
            return syncFolder();
        }
        // The staging name now holds what stood under the name: never ours to remove unless it is
        // the very version expected, which ours replaces.
        const QByteArray displaced = std::exchange(staging_, {});
        if (holds(at(displaced), expected)) {
            ::unlinkat(dirFd_, displaced.constData(), 0);
            return syncFolder();
        }
        // Another version came meanwhile (a person's edit): it goes back under its name.
        struct stat before {};
        const bool known = ::fstatat(dirFd_, displaced.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0;
        for (int swap = 0; swap < 2; ++swap) {
            if (::renameat2(dirFd_, displaced.constData(), dirFd_, target.constData(), RENAME_EXCHANGE) != 0) return errno;
            struct stat back {};
            if (::fstatat(dirFd_, displaced.constData(), &back, AT_SYMLINK_NOFOLLOW) != 0) break;
            if (back.st_dev == ours.st_dev && back.st_ino == ours.st_ino) {
                ::unlinkat(dirFd_, displaced.constData(), 0);
                break;
            }
            // Replaced by yet another version while ours stood there: that one is the newest, and
            // it goes back; the one it replaced is gone as it would have been without us.
            if (swap == 1 && known && back.st_dev == before.st_dev && back.st_ino == before.st_ino)
                ::unlinkat(dirFd_, displaced.constData(), 0);
        }
        syncFolder();
        return ESTALE;
    }

    // Keeps the file under the first free name `<path><suffix>`, `-2` …
    std::optional<QString> keep(const QString& path, const QString& suffix, int* error) {
        std::optional<QString> kept = firstFreeName(path, suffix, error, [this](const QString& candidate) {
            return linkAs(encoded(nameOf(candidate)));
        });
        if (kept) syncFolder();
        return kept;
    }

private:
    QByteArray at(const QByteArray& name) const { return folder_ + '/' + name; }

    int createStaging() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray tagged = encoded(stagingName(name_, randomTag()));
            fd_ = step(DiskStep::createNamed, at(tagged), [&] {
                return ::openat(dirFd_, tagged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                0666);
            });
            if (fd_ >= 0) {
                staging_ = tagged;
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    // A piece at a time, so that `stop` is heard between pieces: 0 or the errno value.
    int writeAll(QByteArrayView bytes, const StopToken& stop) {
        constexpr qsizetype piece = 1024 * 1024;
        for (qsizetype done = 0; done < bytes.size();) {
            if (stop.stopRequested()) return ECANCELED;
            if (const int error = fault(DiskStep::write, written())) return error;
            const size_t size = static_cast<size_t>(std::min(piece, bytes.size() - done));
            const ssize_t wrote = ::write(fd_, bytes.data() + done, size);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += wrote;
        }
        return 0;
    }

    // Whether `path` holds the version `expected`: the same file, holding the same bytes once
    // nobody holds it open for writing any more.
    static bool holds(const QByteArray& path, const FileVersion& expected) {
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        waitForWriters(fd, std::chrono::seconds(2));
        struct stat info {};
        bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_dev) == expected.device &&
                    uint64_t(info.st_ino) == expected.inode && info.st_size == expected.bytes.size();
        if (same) {
            QByteArray bytes(expected.bytes.size(), Qt::Uninitialized);
            qsizetype total = 0;
            while (total < bytes.size()) {
                const ssize_t got = ::pread(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total), total);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                total += got;
            }
            same = total == bytes.size() && bytes == expected.bytes;
        }
        ::close(fd);
        return same;
    }

    // What a test's disk is told the write is: the staging name, or the name it is written for.
    QByteArray written() const { return at(staging_.isEmpty() ? encoded(name_) : staging_); }

    // A power cut after a rename must not bring the old name back.
    int syncFolder() {
        if (step(DiskStep::syncFolder, folder_, [&] { return ::fsync(dirFd_); }) == 0) return 0;
        return errno == EINVAL ? 0 : errno;  // a file system that keeps no folders on a disk
    }

    const QByteArray folder_;
    const QString name_;
    int dirFd_ = -1;
    int fd_ = -1;
    QByteArray staging_;  // the staging name while the file has it
};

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
    case Occupant::hardLinkedFile: return QStringLiteral("a file with another name as well (a hard link)");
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

std::optional<QString> setAside(const QString& path, const QString& suffix, int* error, const Rename& rename) {
    return firstFreeName(path, suffix, error, [&](const QString& to) {
        return rename ? rename(path, to) : renameNoReplace(path, to);
    });
}

std::optional<QString> keepCopy(const QString& path, const QString& suffix, QByteArrayView bytes, int* error) {
    for (const bool unnamed : {true, false}) {
        NewFile copy(path);
        const int written = copy.write(unnamed, std::nullopt, bytes, {});
        if (written == cannotName) continue;
        if (written != 0) {
            if (error) *error = written;
            return std::nullopt;
        }
        int kept = 0;
        std::optional<QString> name = copy.keep(path, suffix, &kept);
        if (!name && kept == cannotName) continue;
        if (error) *error = kept;
        return name;
    }
    if (error) *error = EIO;
    return std::nullopt;
}

int64_t FileStamp::modifiedMSecs() const { return milliseconds(modifiedSeconds, modifiedNanoseconds, false); }

bool FileStamp::isSettled(int64_t nowMSecs, int64_t settleMSecs) const {
    if (!exists()) return false;
    // Rounded up: a change within the limit's millisecond is not settled.
    return milliseconds(changedSeconds, changedNanoseconds, true) < nowMSecs - settleMSecs;
}

FileStamp fileStamp(const char* encodedPath) {
    struct stat info {};
    if (::stat(encodedPath, &info) != 0) return {};
    return stampOf(info);
}

FileStamp fileStamp(const QString& path) { return fileStamp(encoded(path).constData()); }

bool occupied(const QString& path) {
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

std::optional<QStringList> listNames(const QString& folder) {
    // Plain readdir: a folder of ten years holds eleven thousand names, and Qt's iterator asks the
    // file system about each.
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir) return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        names.append(ascii ? QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))
                           : QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

int readFile(const QString& path, qint64 maxBytes, QByteArray* bytes, ReadOptions options) {
    const ReadableFile file(path, options);
    if (file.error()) return file.error();
    return file.readAll(maxBytes, bytes);
}

int readFileInPieces(const QString& path, int64_t expectedBytes, const std::function<void(const char*, size_t)>& take,
                     ReadOptions options) {
    const ReadableFile file(path, options);
    if (file.error()) return file.error();
    if (file.info().st_size != expectedBytes) return ESTALE;
    char buffer[64 * 1024];
    int64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        if (total + got > expectedBytes) return ESTALE;
        take(buffer, static_cast<size_t>(got));
        total += got;
    }
    return total == expectedBytes ? 0 : ESTALE;
}

QString accessObstacle(const QString& path, Access access) {
    const Attributes file = attributesOf(encoded(path));
    if (!file.known) return {};
    if (access == Access::write && file.immutable) return QStringLiteral("it is marked immutable");
    if (access == Access::write && file.appendOnly) return QStringLiteral("it is marked append-only");
    const uid_t self = ::geteuid();
    if (self == 0) return {};  // the superuser's reads and writes pass any mode
    const mode_t bit = access == Access::write ? 02 : 04;
    const mode_t granted = file.owner == self ? (file.mode >> 6) & 07 : inGroup(file.group) ? (file.mode >> 3) & 07 : file.mode & 07;
    if ((granted & bit) != 0) return {};
    if (file.owner == self) return QStringLiteral("its mode is %1").arg(modeText(file.mode));
    return QStringLiteral("it belongs to %1, mode %2").arg(userName(file.owner), modeText(file.mode));
}

bool markedUnchangeable(const QString& path) {
    const Attributes found = attributesOf(encoded(path));
    return found.immutable || found.appendOnly;
}

int readSettled(const QString& path, qint64 maxBytes, std::chrono::milliseconds settle, std::chrono::milliseconds patience,
                FileVersion* version, const StopToken& stop, const QByteArray& known) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (bool settled = false;;) {
        {
            const ReadableFile file(path, {});
            if (file.error() == ENOENT) {
                *version = {};
                return 0;
            }
            if (file.error()) return file.error();
            const FileStamp before = stampOf(file.info());
            // The caller's own text needs no settling: a write still going on into it is seen when
            // the file is replaced (replaceFileIf).
            if (!known.isEmpty() && before.size == known.size()) {
                QByteArray bytes;
                if (const int error = file.readAll(maxBytes, &bytes)) return error;
                if (bytes == known) {
                    *version = {true, before.device, before.inode, std::move(bytes)};
                    return 0;
                }
            }
            // Either way from now: a clock set back leaves no file unsettled for good.
            const int64_t age = nowMSecs() - milliseconds(before.changedSeconds, before.changedNanoseconds, true);
            settled = std::abs(age) > settle.count();
            // A program that keeps it open for writing without writing is waited for only so long.
            if (settled && (std::chrono::steady_clock::now() >= until || writersOf(file.fd()) != Writers::some)) {
                QByteArray bytes;
                if (const int error = file.readAll(maxBytes, &bytes)) return error;
                struct stat after {};
                if (::fstat(file.fd(), &after) == 0 && stampOf(after) == before) {
                    *version = {true, before.device, before.inode, std::move(bytes)};
                    return 0;
                }
            }
        }
        if ((std::chrono::steady_clock::now() >= until && !settled) || stop.stopRequested()) return EAGAIN;
        QThread::msleep(static_cast<unsigned long>(std::clamp<int64_t>(settle.count() / 4, 1, 20)));
    }
}

int renameNoReplace(const QString& from, const QString& to) { return renameEncoded(encoded(from), encoded(to)); }

QString stagingName(const QString& name, const QString& tag) { return QLatin1Char('.') + name + stagingInfix + tag; }

bool isStagingName(const QString& name) {
    static const QRegularExpression staging(QRegularExpression::anchoredPattern(
        QStringLiteral("\\..+") + QRegularExpression::escape(QString(stagingInfix)) + QStringLiteral("[A-Za-z0-9]{6}")));
    return staging.match(name).hasMatch();
}

namespace {

// replaceFile, or with `expected` replaceFileIf.
int replaceWith(const QString& path, QByteArrayView bytes, const FileVersion* expected, ReadOnlyFile readOnly,
                const StopToken& stop) {
    const QByteArray target = encoded(path);
    struct stat old {};
    std::optional<mode_t> mode;
    if (::lstat(target.constData(), &old) == 0) {
        if (expected && !expected->exists) return ESTALE;
        if (!S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
        // Marked read-only, also for the superuser, whom access() never refuses.
        const bool writable = ::geteuid() == 0 ? (old.st_mode & 0222) != 0
                                               : ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) == 0;
        if (writable) mode = old.st_mode & 07777;
        else if (readOnly == ReadOnlyFile::keep) return EACCES;
    } else if (errno != ENOENT) {
        return errno;
    } else if (expected && expected->exists) {
        return ESTALE;
    }
    int error = cannotName;
    for (const bool unnamed : {true, false}) {
        NewFile file(path);
        error = file.write(unnamed, mode, bytes, stop);
        if (error == 0) error = expected ? file.replaceIf(*expected) : file.replace();
        if (error != cannotName) break;
    }
    return error == cannotName ? EIO : error;
}

}  // namespace

int replaceFile(const QString& path, QByteArrayView bytes, ReadOnlyFile readOnly, const StopToken& stop) {
    return replaceWith(path, bytes, nullptr, readOnly, stop);
}

int replaceFileIf(const QString& path, QByteArrayView bytes, const FileVersion& expected, ReadOnlyFile readOnly,
                  const StopToken& stop) {
    return replaceWith(path, bytes, &expected, readOnly, stop);
}

int removeLeftoverStaging(const QString& folder, std::chrono::milliseconds age,
                          const std::function<bool(const QString& name)>& ours) {
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    int removed = 0;
    // Names alone first: a folder of ten years holds eleven thousand, few of them staging names.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (ours ? !ours(name) : !isStagingName(name)) continue;
        const QByteArray path = encoded(it.filePath());
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const int64_t modified = int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        if (std::abs(now - modified) <= age.count()) continue;
        if (::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

void setDiskStepHook(DiskStepHook stepHook) {
    std::lock_guard lock(hookMutex);
    hook = stepHook ? std::make_shared<const DiskStepHook>(std::move(stepHook)) : nullptr;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (standing_ >= 0) ::close(std::exchange(standing_, -1));
    if (fd_ < 0) return;
    // Removed while still held, and only while the name is still this file: a copy that opened it
    // meanwhile finds, once it holds it, that the name no longer leads to it (see take).
    const QByteArray name = encoded(path_);
    struct stat held {};
    struct stat named {};
    if (ours_ && ::fstat(fd_, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
        ::unlink(name.constData());
    ::close(fd_);  // closing the last descriptor ends the lock
    fd_ = -1;
    ours_ = false;
}

FileLock::Result FileLock::take(const QString& path) {
    release();
    const QByteArray name = encoded(path);
    const auto notAFile = [&path] { return Result{Outcome::notAFile, occupant(path), 0, {}}; };
    const Result linked{Outcome::notAFile, Occupant::hardLinkedFile, 0, {}};
    bool restored = false;
    // A name that moves away between the open and the lock is opened again, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) return notAFile();
        if (info.st_nlink > 1) return linked;
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return notAFile();
            if (errno != EACCES && errno != EPERM) return {Outcome::failed, Occupant::nothing, errno, {}};
            const int refused = errno;
            // Nothing there: the folder refused the new file.
            if (::lstat(name.constData(), &info) != 0) return {Outcome::failed, Occupant::nothing, refused, {}};
            // This user's own file, its mode changed (a chmod slip, a restore): ours again.
            if (!restored && info.st_uid == ::geteuid() && !markedUnchangeable(path) && restoreOwnerAccess(name)) {
                restored = true;
                continue;
            }
            // Not ours to write (another owner's, immutable): only a file no running copy holds may
            // be set aside, so it is locked (read-only, where it can be read) while that is done.
            const QString obstacle = accessObstacle(path, Access::write);
            const int readOnly = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (readOnly >= 0) {
                if (::flock(readOnly, LOCK_EX | LOCK_NB) != 0) {
                    const int error = errno;
                    ::close(readOnly);
                    if (error == EWOULDBLOCK) return {Outcome::heldElsewhere, Occupant::file, 0, {}};
                    return {Outcome::failed, Occupant::nothing, error, {}};
                }
                standing_ = readOnly;
                path_ = path;
            } else if (lockedByAnyone(info)) {
                return {Outcome::heldElsewhere, Occupant::file, 0, {}};
            }
            return {Outcome::notWritable, Occupant::file, 0, obstacle.isEmpty() ? qt_error_string(refused) : obstacle};
        }
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return notAFile();
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return {Outcome::heldElsewhere, Occupant::file, 0, {}};
            return {Outcome::failed, Occupant::nothing, error, {}};
        }
        struct stat now {};
        if (::lstat(name.constData(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
            ::close(fd);
            continue;
        }
        // Looked at again just before the write: a file linked meanwhile is somebody's.
        if (::fstat(fd, &info) != 0 || info.st_nlink > 1) {
            ::close(fd);
            return linked;
        }
        fd_ = fd;
        ours_ = true;
        path_ = path;
        // For a person who wonders who holds it; the lock itself does not depend on it.
        const QByteArray holder = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.constData(), static_cast<size_t>(holder.size()), 0);
        }
        return {Outcome::taken, Occupant::file, 0, {}};
    }
    return {Outcome::failed, Occupant::nothing, EAGAIN, {}};
}

bool FileLock::takeAsItStands() {
    if (standing_ < 0) return false;
    fd_ = std::exchange(standing_, -1);
    ours_ = false;
    return true;
}

}  // namespace platform
