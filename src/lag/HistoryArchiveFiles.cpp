/*
 * Finds, reads, stamps and writes the day files in a folder that lies beside a timeline file. The
 * folder's path is worked out once, at construction; without a timeline file there is none, and
 * the methods that build on it return empty results or false. Reading goes straight to the
 * platform functions, while creating the folder, writing and renaming go through a writer the
 * caller may supply. The default writer remembers the error of its last call, so a failure has to
 * be diagnosed before the next operation.
 */
#include "lag/HistoryArchiveFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

// These words are part of the file names on disk: changing one would leave existing files unfound.
// The return after the switch serves only values outside the enum.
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
        // mkpath reports success or failure but no error code. Clearing the old one keeps diagnose
        // from blaming an earlier write's error for this call.
        lastError_ = 0;
        return QDir().mkpath(path);
    }

    bool write(const QString& path, const QByteArray& bytes) override {
        lastError_ = platform::replaceFile(path, bytes, platform::ReadOnlyFile::replace);
        return lastError_ == 0;
    }

    bool rename(const QString& from, const QString& to) override {
        // Unlike write, this uses the call that does not replace a file already at the target.
        lastError_ = platform::renameNoReplace(from, to);
        return lastError_ == 0;
    }

    platform::WriteCause diagnose(int error, const QString& file, const QString& folder, int64_t bytes) override {
        // An error passed in goes first; 0 stands for the one the last call left.
        return platform::explainWriteFailure(error ? error : lastError_, file, folder, bytes);
    }

private:
    int lastError_ = 0;  // of the last call: the archive uses its writer from one thread
};

}  // namespace

// A new writer each time, so two archives do not overwrite each other's last error.
std::shared_ptr<HistoryFileWriter> atomicFileWriter() { return std::make_shared<AtomicFileWriter>(); }

HistoryArchiveFiles::HistoryArchiveFiles(const std::optional<QString>& timelineFile,
                                         std::shared_ptr<HistoryFileWriter> writer)
    : directory_(directoryFor(timelineFile)), writer_(writer ? std::move(writer) : atomicFileWriter()) {
    // Encoded once here, so that dayStamps only has to encode the short key for each day.
    if (directory_) directoryBytes_ = QFile::encodeName(*directory_);
}

// Swaps the last extension for ".history": "/data/timeline.json" gives "/data/timeline.history",
// and "a.b.json" gives "a.b.history". A name without a dot, or with its only dot in front, is kept
// whole: ".timeline" gives ".timeline.history".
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
    // QFileInfo::exists follows links, so a link whose target is gone counts as not there.
    return path && QFileInfo::exists(*path);
}

bool HistoryArchiveFiles::occupied(const QString& path) { return platform::occupied(path); }

FileStamp HistoryArchiveFiles::stamp(const std::optional<QString>& path) {
    if (!path) return {};
    return platform::fileStamp(*path);
}

// Builds the three paths in one byte buffer, cutting it back to the key and appending the next
// suffix. The stamps are taken one after another, so a file may change between them.
HistoryArchiveFiles::DayStamps HistoryArchiveFiles::dayStamps(const QString& key) const {
    if (!directory_) return {};
    QByteArray path = directoryBytes_ + '/' + QFile::encodeName(key);
    const qsizetype base = path.size();
    const auto at = [&](DayFileKind kind) {
        path.truncate(base);
        // Spelled out here as bytes; these must stay equal to what dayFileSuffix returns, or the
        // stamps would belong to other files than the ones read and written.
        path.append(kind == DayFileKind::minutes ? ".minutes.json" : kind == DayFileKind::summary ? ".summary.json" : ".events.json");
        return platform::fileStamp(path.constData());
    };
    DayStamps stamps;
    stamps.minutes = at(DayFileKind::minutes);
    stamps.summary = at(DayFileKind::summary);
    stamps.events = at(DayFileKind::events);
    return stamps;
}

namespace {

// Every file the archive reads is its own: one whose mode keeps its owner out is theirs again.
platform::ReadOptions ours(bool followLink) { return {followLink, !followLink}; }

}  // namespace

FileBytes HistoryArchiveFiles::read(const std::optional<QString>& path, qint64 maxBytes, bool followLink) const {
    FileBytes result;
    if (!path) return result;
    const int error = platform::readFile(*path, maxBytes, &result.bytes, ours(followLink));
    // ENOTDIR means that a part of the path is not a folder, so the file cannot be there either.
    // Other errors count as damaged, so a file that exists but cannot be read is not taken for a
    // missing one.
    result.status = error == 0                          ? FileBytes::Status::ok
                    : error == ENOENT || error == ENOTDIR ? FileBytes::Status::missing
                                                          : FileBytes::Status::damaged;
    return result;
}

// The callback has the shape of Checksum::add, so a file can be hashed without holding it in
// memory whole.
bool HistoryArchiveFiles::readPieces(const QString& path, int64_t expectedBytes,
                                     const std::function<void(const char*, size_t)>& take) {
    return platform::readFileInPieces(path, expectedBytes, take, ours(false)) == 0;
}

bool HistoryArchiveFiles::makeDirectory() const { return directory_ && writer_->makeDirectory(*directory_); }

bool HistoryArchiveFiles::write(const QString& path, const QByteArray& bytes) const {
    return writer_->write(path, bytes);
}

bool HistoryArchiveFiles::rename(const QString& from, const QString& to) const { return writer_->rename(from, to); }

platform::WriteCause HistoryArchiveFiles::diagnose(const QString& file, int64_t bytes, int error) const {
    // The walk upwards below ends at the root at the latest, whose parent has the same path as
    // itself.
    if (!directory_) return {};
    // A folder that could not be created is judged by the nearest one that exists.
    QString folder = *directory_;
    while (!QFileInfo::exists(folder) && QFileInfo(folder).dir().path() != folder) folder = QFileInfo(folder).dir().path();
    return writer_->diagnose(error, file, folder, bytes);
}

std::optional<QStringList> HistoryArchiveFiles::listNames() const {
    // Without a folder there is nothing to list, which is an empty answer and not a failed one.
    if (!directory_) return QStringList{};
    return platform::listNames(*directory_);
}
