#pragma once
// The files the program keeps under names of its own (the history's lock, index and day files, the
// settings file) follow one rule: only a regular file is opened, read or replaced, never through a
// link and never with a call that can block. Whatever else stands under such a name (a link, a
// pipe, a folder, a socket) is moved aside under a name that replaces nothing, and a fresh file
// takes its place.

#include "platform/StopToken.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// What stands under a name, looked at without following a link. hardLinkedFile (a regular file
// that has other names too) only FileLock tells.
enum class Occupant { nothing, file, hardLinkedFile, link, linkToNothing, linkLoop, pipe, folder, socket, device };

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
using Rename = std::function<int(const QString& from, const QString& to)>;

// How many names `<path><suffix>`, `-2` … a name is set aside or copied under.
inline constexpr int maxAsideNames = 1000;

// Renames whatever has the name (a link itself, never what it leads to) to the first free name of
// `<path><suffix>`, `<path><suffix>-2` … `-1000`, never replacing anything: the name it took, or
// nothing with `*error` set (EEXIST once every one of those names is taken). `rename` (by default
// renameNoReplace) must never replace either.
std::optional<QString> setAside(const QString& path, const QString& suffix, int* error = nullptr,
                                const Rename& rename = {});

// Keeps `bytes` as a new file under the first free name of `<path><suffix>`, `-2` …, written whole
// and synced before it takes the name, and never replacing anything: the name it took, or nothing
// with `*error` set as setAside sets it.
std::optional<QString> keepCopy(const QString& path, const QString& suffix, QByteArrayView bytes, int* error = nullptr);

// The staging name a write uses beside `name`: ".<name>.vantorix-saving-<tag>", tag six letters
// or digits.
inline constexpr QLatin1StringView stagingInfix(".vantorix-saving-");
QString stagingName(const QString& name, const QString& tag);
// What a write of a file of any name cut short can leave: a staging name, tag and all.
bool isStagingName(const QString& name);

// What a replace does with an old file that may not be written in place: keep it (a user's file,
// or a settings file made read-only to lock it) or replace it with a file of ours (a history file
// restored from read-only media).
enum class ReadOnlyFile { keep, replace };

// Replaces the regular file at `path`, or creates it: the bytes go to a new file beside it (without
// a name until it is whole where the file system allows, else under a staging name, never through
// a link), are synced to the disk, and the new file is renamed over the name in one step, so a
// reader sees the old file or the new, never a part; then the folder is synced. The rename replaces
// the name itself: nothing is ever written through a link. A writable old file's permissions are
// kept; one that may not be written is kept (EACCES) or, when told to, replaced by a file with the
// permissions a new file of ours gets. Refused (EEXIST) while anything but a regular file has the
// name. `stop` abandons the write between its pieces: nothing of it stays and ECANCELED is
// returned; a write cut short by the end of the process leaves nothing under any name where the
// file system holds a file without one. 0, or the errno value of the failure.
int replaceFile(const QString& path, QByteArrayView bytes, ReadOnlyFile readOnly = ReadOnlyFile::keep,
                const StopToken& stop = {});

// Removes the files in `folder` that writes cut short left under a staging name (`ours` says which
// staging names count, all of them by default): regular files of this user, never a link, whose
// last change lies more than `age` away (either way: a clock set back), so a write in progress is
// left alone. How many it removed.
int removeLeftoverStaging(const QString& folder, std::chrono::milliseconds age,
                          const std::function<bool(const QString& name)>& ours = {});

// For tests: a slow, frozen or failing disk. Called on the calling thread before each step of a
// write or rename that waits for the disk, with the path it acts on; an errno value fails the step
// as the disk would, 0 lets it run. The running program sets none.
enum class DiskStep { createUnnamed, createNamed, write, sync, name, rename, syncFolder, renameNoReplace, link, unlink };
using DiskStepHook = std::function<int(DiskStep step, const QString& path)>;
void setDiskStepHook(DiskStepHook hook);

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

    // Creates the file when it is missing and writes the holder's process id into it. A file that
    // has another name as well (a hard link) is not ours to write: notAFile.
    Result take(const QString& path);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
    QString path_;
};

}  // namespace platform
