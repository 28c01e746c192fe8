#include "lag/HistoryArchiveFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <string_view>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString rawValue(DayFileKind kind) {
    switch (kind) {
    case DayFileKind::minutes: return QStringLiteral("minutes");
    case DayFileKind::events: return QStringLiteral("events");
    case DayFileKind::summary: return QStringLiteral("summary");
    }
    return {};
}

QString dayFileSuffix(DayFileKind kind) { return QLatin1Char('.') + rawValue(kind) + QStringLiteral(".json"); }

namespace {

class AtomicFileWriter final : public HistoryFileWriter {
public:
    bool makeDirectory(const QString& path) override {
        lastError_ = 0;
        return QDir().mkpath(path);
    }

    bool write(const QString& path, const QByteArray& bytes) override {
        lastError_ = platform::replaceFile(path, bytes, platform::ReadOnlyFile::replace);
        return lastError_ == 0;
    }

    bool rename(const QString& from, const QString& to) override {
        lastError_ = platform::renameNoReplace(from, to);
        return lastError_ == 0;
    }

    platform::WriteFailure diagnose(const QString& folder, int64_t bytes) override {
        switch (lastError_) {
        case EACCES:
        case EPERM: return platform::WriteFailure::permission;
        case EROFS: return platform::WriteFailure::readOnly;
        case ENOSPC:
        case EDQUOT: return platform::WriteFailure::noSpace;
        default: return platform::diagnoseWriteFailure(folder, bytes);
        }
    }

private:
    int lastError_ = 0;  // of the last call: the archive uses its writer from one thread
};

}  // namespace

std::shared_ptr<HistoryFileWriter> atomicFileWriter() { return std::make_shared<AtomicFileWriter>(); }

HistoryArchiveFiles::HistoryArchiveFiles(const std::optional<QString>& timelineFile,
                                         std::shared_ptr<HistoryFileWriter> writer)
    : directory_(directoryFor(timelineFile)), writer_(writer ? std::move(writer) : atomicFileWriter()) {
    if (directory_) directoryBytes_ = QFile::encodeName(*directory_);
}

std::optional<QString> HistoryArchiveFiles::directoryFor(const std::optional<QString>& timelineFile) {
    if (!timelineFile || timelineFile->isEmpty()) return std::nullopt;
    const QFileInfo info(*timelineFile);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".history"));
}

std::optional<QString> HistoryArchiveFiles::file(const QString& key, DayFileKind kind) const {
    return path(key + dayFileSuffix(kind));
}

std::optional<QString> HistoryArchiveFiles::path(const QString& name) const {
    if (!directory_) return std::nullopt;
    return *directory_ + QLatin1Char('/') + name;
}

bool HistoryArchiveFiles::exists(const std::optional<QString>& path) {
    return path && QFileInfo::exists(*path);
}

namespace {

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

}  // namespace

int64_t FileStamp::modifiedMSecs() const { return milliseconds(modifiedSeconds, modifiedNanoseconds, false); }

bool FileStamp::isSettled(int64_t nowMSecs, int64_t settleMSecs) const {
    if (!exists()) return false;
    // Rounded up: a change within the limit's millisecond is not settled.
    return milliseconds(changedSeconds, changedNanoseconds, true) < nowMSecs - settleMSecs;
}

bool HistoryArchiveFiles::occupied(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

namespace {

FileStamp stampOf(const char* path) {
    FileStamp result;
    struct stat info {};
    if (::stat(path, &info) != 0) return result;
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

}  // namespace

FileStamp HistoryArchiveFiles::stamp(const std::optional<QString>& path) {
    if (!path) return {};
    return stampOf(QFile::encodeName(*path).constData());
}

HistoryArchiveFiles::DayStamps HistoryArchiveFiles::dayStamps(const QString& key) const {
    if (!directory_) return {};
    QByteArray path = directoryBytes_ + '/' + QFile::encodeName(key);
    const qsizetype base = path.size();
    const auto at = [&](DayFileKind kind) {
        path.truncate(base);
        path.append(kind == DayFileKind::minutes ? ".minutes.json" : kind == DayFileKind::summary ? ".summary.json" : ".events.json");
        return stampOf(path.constData());
    };
    DayStamps stamps;
    stamps.minutes = at(DayFileKind::minutes);
    stamps.summary = at(DayFileKind::summary);
    stamps.events = at(DayFileKind::events);
    return stamps;
}

namespace {

// A file opened for reading, without blocking and (unless asked) without following a link: a FIFO,
// a device or a link put in the folder must neither hang a reader nor be read. Plain system calls: a
// query opens thousands of files, and QFile adds a few more calls to each open.
class ReadFile {
public:
    enum class Opened { missing, damaged, ok };

    explicit ReadFile(const QString& path, bool followLink = false) {
        const QByteArray name = QFile::encodeName(path);
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
        struct stat info {};
        if (fd_ < 0) {
            // Missing: nothing has the name (a link leading nowhere is something, unless followed).
            const int found = followLink ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
            opened_ = found != 0 ? Opened::missing : Opened::damaged;
            return;
        }
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            opened_ = Opened::damaged;
            return;
        }
        opened_ = Opened::ok;
        size_ = static_cast<int64_t>(info.st_size);
    }
    ~ReadFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    Opened opened() const { return opened_; }
    int64_t size() const { return size_; }
    // Bytes read, 0 at the end, -1 on an error.
    int64_t read(char* data, int64_t capacity) {
        for (;;) {
            const ssize_t got = ::read(fd_, data, static_cast<size_t>(capacity));
            if (got >= 0 || errno != EINTR) return got;
        }
    }

private:
    int fd_ = -1;
    Opened opened_ = Opened::missing;
    int64_t size_ = 0;
};

}  // namespace

FileBytes HistoryArchiveFiles::read(const std::optional<QString>& path, qint64 maxBytes, bool followLink) const {
    FileBytes result;
    if (!path) return result;
    ReadFile file(*path, followLink);
    if (file.opened() == ReadFile::Opened::missing) return result;
    result.status = FileBytes::Status::damaged;
    if (file.opened() != ReadFile::Opened::ok || file.size() > maxBytes) return result;
    // Sized from the file, one byte over to see its end at once, and room for the few bytes a
    // reader appends (FastJson), so that the text is never copied.
    QByteArray bytes;
    bytes.reserve(std::min<qint64>(file.size(), maxBytes) + 4);
    bytes.resize(std::min<qint64>(file.size(), maxBytes) + 1);
    qint64 total = 0;
    for (;;) {
        const int64_t got = file.read(bytes.data() + total, bytes.size() - total);
        if (got < 0) return result;
        if (got == 0) break;
        total += got;
        if (total < bytes.size()) continue;
        // A file that grew while we read is refused as well.
        if (total > maxBytes) return result;
        bytes.resize(std::min(total * 2, maxBytes + 1));
    }
    bytes.truncate(total);
    result.status = FileBytes::Status::ok;
    result.bytes = std::move(bytes);
    return result;
}

bool HistoryArchiveFiles::readPieces(const QString& path, int64_t expectedBytes,
                                     const std::function<void(const char*, size_t)>& take) {
    ReadFile file(path);
    if (file.opened() != ReadFile::Opened::ok || file.size() != expectedBytes) return false;
    std::array<char, 64 * 1024> buffer;
    int64_t total = 0;
    for (int64_t got; (got = file.read(buffer.data(), static_cast<int64_t>(buffer.size()))) != 0; total += got) {
        if (got < 0 || total + got > expectedBytes) return false;
        take(buffer.data(), static_cast<size_t>(got));
    }
    return total == expectedBytes;
}

bool HistoryArchiveFiles::makeDirectory() const { return directory_ && writer_->makeDirectory(*directory_); }

bool HistoryArchiveFiles::write(const QString& path, const QByteArray& bytes) const {
    return writer_->write(path, bytes);
}

bool HistoryArchiveFiles::rename(const QString& from, const QString& to) const { return writer_->rename(from, to); }

platform::WriteFailure HistoryArchiveFiles::diagnose(int64_t bytes) const {
    if (!directory_) return platform::WriteFailure::other;
    // A folder that could not be created is judged by the nearest one that exists.
    QString folder = *directory_;
    while (!QFileInfo::exists(folder) && QFileInfo(folder).dir().path() != folder) folder = QFileInfo(folder).dir().path();
    return writer_->diagnose(folder, bytes);
}

std::optional<QStringList> HistoryArchiveFiles::listNames() const {
    if (!directory_) return QStringList{};
    // Plain readdir: a folder of ten years holds eleven thousand names, and Qt's iterator asks the
    // file system about each.
    DIR* dir = ::opendir(directoryBytes_.constData());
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
