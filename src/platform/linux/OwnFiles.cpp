#include "platform/OwnFiles.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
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

    // Takes the name of the file it was made for, replacing what had it, and syncs the folder.
    int replace() {
        if (staging_.isEmpty()) {
            int error = EEXIST;
            for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
                const QByteArray tagged = encoded(stagingName(name_, randomTag()));
                error = linkAs(tagged);
                if (error == 0) staging_ = tagged;
            }
            if (error) return error;
        }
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

bool isStagingName(const QString& name) {
    static const QRegularExpression staging(QRegularExpression::anchoredPattern(
        QStringLiteral("\\..+") + QRegularExpression::escape(QString(stagingInfix)) + QStringLiteral("[A-Za-z0-9]{6}")));
    return staging.match(name).hasMatch();
}

int replaceFile(const QString& path, QByteArrayView bytes, ReadOnlyFile readOnly, const StopToken& stop) {
    const QByteArray target = encoded(path);
    struct stat old {};
    std::optional<mode_t> mode;
    if (::lstat(target.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
        // Marked read-only, also for the superuser, whom access() never refuses.
        const bool writable = ::geteuid() == 0 ? (old.st_mode & 0222) != 0
                                               : ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) == 0;
        if (writable) mode = old.st_mode & 07777;
        else if (readOnly == ReadOnlyFile::keep) return EACCES;
    } else if (errno != ENOENT) {
        return errno;
    }
    int error = cannotName;
    for (const bool unnamed : {true, false}) {
        NewFile file(path);
        error = file.write(unnamed, mode, bytes, stop);
        if (error == 0) error = file.replace();
        if (error != cannotName) break;
    }
    return error == cannotName ? EIO : error;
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
    const Result linked{Outcome::notAFile, Occupant::hardLinkedFile, 0};
    // A name that moves away between the open and the lock is opened again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) return notAFile();
        if (info.st_nlink > 1) return linked;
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
        // Looked at again just before the write: a file linked meanwhile is somebody's.
        if (::fstat(fd, &info) != 0 || info.st_nlink > 1) {
            ::close(fd);
            return linked;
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
