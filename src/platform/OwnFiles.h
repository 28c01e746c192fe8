#pragma once
// The files the program keeps under names of its own (the history's lock, index and day files, the
// settings file) follow one rule: only a regular file is opened, read or replaced, never through a
// link and never with a call that can block. Whatever else stands under such a name (a link, a
// pipe, a folder, a socket) is moved aside under a name that replaces nothing, and a fresh file
// takes its place.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <stop_token>

namespace platform {

// What stands under a name, looked at without following a link.
enum class Occupant { nothing, file, link, linkToNothing, linkLoop, pipe, folder, socket, device };

Occupant occupant(const QString& path);
// "a symbolic link", "a link leading nowhere", "a link loop", "a named pipe", "a folder" …; empty
// for nothing and a file.
QString describe(Occupant occupant);

// Reads a regular file whole, never through a link and without blocking: 0, or ENOENT when nothing
// has the name, EINVAL when anything but a regular file has it (a link too), EFBIG when it
// holds more than `maxBytes`, or the errno value of the failed read.
int readFile(const QString& path, qint64 maxBytes, QByteArray* bytes);

// Gives whatever has the name `from` (a link itself) the name `to`, never replacing what has that
// name: 0, or the errno value (EEXIST when `to` is taken).
int renameNoReplace(const QString& from, const QString& to);

// Renames whatever has the name (a link itself, never what it leads to) to the first free name of
// `<path><suffix>`, `<path><suffix>-2` … `-1000`, never replacing anything: the name it took.
std::optional<QString> setAside(const QString& path, const QString& suffix);

// Keeps `bytes` as a new file under the first free name of `<path><suffix>`, `-2` …, written whole
// before it takes the name, and never replacing anything: the name it took.
std::optional<QString> keepCopy(const QString& path, const QString& suffix, QByteArrayView bytes);

// The staging name a write uses beside `name`: ".<name>.vantorix-saving-<tag>".
inline constexpr QLatin1StringView stagingInfix(".vantorix-saving-");
QString stagingName(const QString& name, const QString& tag);

// Replaces the regular file at `path`, or creates it: the bytes go to a new file under a staging
// name beside it (created anew, never through a link), are flushed to the disk, and the new file is
// renamed over the name in one step, so a reader sees the old file or the new, never a part. The
// rename replaces the name itself: nothing is ever written through a link. The old file's
// permissions are kept. Refused (EEXIST) while anything but a regular file has the name, and
// (EACCES) when the old file may not be written. `stop` abandons the write between its pieces:
// the staging file is removed and ECANCELED returned. 0, or the errno value of the failure.
int replaceFile(const QString& path, QByteArrayView bytes, std::stop_token stop = {});

// An exclusive lock on a file of ours (flock, so it ends with the process that held it, whatever
// the file holds), taken without waiting. Released, its file is removed; one a killed holder left
// behind is taken at once.
class FileLock {
public:
    enum class Outcome { taken, heldElsewhere, notAFile, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        Occupant occupant = Occupant::nothing;  // for notAFile: what has the name
        int error = 0;                          // for failed: the errno value
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when it is missing and writes the holder's process id into it.
    Result take(const QString& path);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
    QString path_;
};

}  // namespace platform
