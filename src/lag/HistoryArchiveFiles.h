#pragma once
// Where the history archive's files live, and raw access to them: reads bounded in size, atomic
// writes through a writer that tests can replace, and the folder listing. Knows nothing of what the
// files hold.

#include "platform/OwnFiles.h"
#include "platform/WriteFailure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

enum class DayFileKind { minutes, events, summary };

// "minutes", "events", "summary".
QString rawValue(DayFileKind kind);

// How files reach the disk. Every write replaces the whole file atomically: a reader sees the old
// content or the new, never a part.
class HistoryFileWriter {
public:
    virtual ~HistoryFileWriter() = default;
    // Creates the folder with its parents; true when it exists afterwards.
    virtual bool makeDirectory(const QString& path) = 0;
    virtual bool write(const QString& path, const QByteArray& bytes) = 0;
    // Gives a file (a link itself, not what it leads to) a new name in the same folder, never
    // replacing anything that has that name.
    virtual bool rename(const QString& from, const QString& to) = 0;
    // Why writing `bytes` as `file` (empty: the folder itself) into `folder` just failed, with the
    // errno value `error` (0: that of the writer's last call); the file system's answer by default.
    virtual platform::WriteCause diagnose(int error, const QString& file, const QString& folder, int64_t bytes) {
        return platform::explainWriteFailure(error, file, folder, bytes);
    }
};

// Our own writes (platform/OwnFiles.h) and QDir for the rest. A write takes a name only once it is
// whole (where the file system has no file without a name, it is written under a staging name of
// its own, platform::stagingName), so that what a write cut short leaves behind is told apart from
// every name a person may give a file in the folder. A file of ours that may not be written in place
// (restored from read-only media) is replaced all the same, as a file of ours again. A name that
// holds anything but a regular file (a link among them) is never written through: the write fails,
// and the archive sets the name aside first. The reason of a failure is the file system's own,
// with what it tells of the file and its folder (marked immutable, the folder's owner and mode).
std::shared_ptr<HistoryFileWriter> atomicFileWriter();

// "." + kind + ".json": the end of a day file's name.
QString dayFileSuffix(DayFileKind kind);

struct FileBytes {
    enum class Status { missing, ok, damaged };
    Status status = Status::missing;
    QByteArray bytes;
};

using platform::FileStamp;

class HistoryArchiveFiles {
public:
    // `timelineFile` is the older timeline file ("lag_timeline.json"); the archive folder is that
    // path with its extension replaced by "history". Without it there is no folder, and nothing is
    // read or written.
    explicit HistoryArchiveFiles(const std::optional<QString>& timelineFile,
                                 std::shared_ptr<HistoryFileWriter> writer = atomicFileWriter());

    static std::optional<QString> directoryFor(const std::optional<QString>& timelineFile);

    const std::optional<QString>& directory() const { return directory_; }
    // <directory>/<key>.<kind>.json
    std::optional<QString> file(const QString& key, DayFileKind kind) const;
    // <directory>/<name>
    std::optional<QString> path(const QString& name) const;

    // Something (a folder too) exists at the path.
    static bool exists(const std::optional<QString>& path);
    // Links followed, as exists does: a dangling link is missing. Looks only: nothing is opened.
    static FileStamp stamp(const std::optional<QString>& path);
    // Anything has the name, a link leading nowhere included.
    static bool occupied(const QString& path);
    // The stamps of a day's three files, as stamp gives them: a long range takes thousands.
    struct DayStamps {
        FileStamp minutes;
        FileStamp summary;
        FileStamp events;
        bool operator==(const DayStamps&) const = default;
    };
    DayStamps dayStamps(const QString& key) const;

    // missing: no path or nothing there. damaged: anything but a regular file (a link too: ours are
    // never read through one, unless `followLink`), cannot be read, or larger than `maxBytes` (a
    // day's files have a known order of size; a huge one is damage, never read into memory). A file
    // of ours whose mode keeps its owner, the user, from reading it is given their read and write
    // back first.
    FileBytes read(const std::optional<QString>& path, qint64 maxBytes, bool followLink = false) const;
    // Hands a regular file of `expectedBytes` (not a link) to `take` in pieces, never holding it
    // whole; false when it cannot be read or its size is another.
    static bool readPieces(const QString& path, int64_t expectedBytes,
                           const std::function<void(const char*, size_t)>& take);

    bool makeDirectory() const;
    bool write(const QString& path, const QByteArray& bytes) const;
    bool rename(const QString& from, const QString& to) const;
    // Why writing `bytes` as `file` (empty: the folder itself) into the folder (or, while it does
    // not exist, its parent) failed.
    platform::WriteCause diagnose(const QString& file, int64_t bytes, int error = 0) const;

    // The names directly in the folder; nothing when it cannot be listed. Looks only: nothing is
    // opened or asked of the names.
    std::optional<QStringList> listNames() const;

private:
    std::optional<QString> directory_;
    QByteArray directoryBytes_;  // as the file system names it
    std::shared_ptr<HistoryFileWriter> writer_;
};
