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
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// What tells one version of a file from another without reading it: which file it is (device and
// inode), its size, and its modification and status-change times to the nanosecond. A write in
// place or a replacement moves the change time, which no program can set back; only a change
// within the clock tick of the stamp itself can go unseen (see isSettled).
struct FileStamp {
    enum class Kind { missing, regular, other };  // other: a folder, a device …
    Kind kind = Kind::missing;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    bool exists() const { return kind != Kind::missing; }
    // The modification time to the millisecond, as file times are compared elsewhere.
    int64_t modifiedMSecs() const;
    // Something whose last change lies more than `settle` before `nowMSecs` (wall clock): any later
    // change gives it another stamp, so what was read under this stamp can be kept.
    bool isSettled(int64_t nowMSecs, int64_t settleMSecs) const;
    bool operator==(const FileStamp&) const = default;
};

// Links followed (a link leading nowhere is missing). Looks only: nothing is opened.
FileStamp fileStamp(const QString& path);
// The same for a path as the file system names it (QFile::encodeName): a long range of the history
// stamps thousands of files.
FileStamp fileStamp(const char* encodedPath);
// Anything has the name, a link leading nowhere included.
bool occupied(const QString& path);
// The names directly in `folder`, "." and ".." aside; nothing when it cannot be listed. Looks only:
// nothing is opened or asked of the names.
std::optional<QStringList> listNames(const QString& folder);

// What stands under a name, looked at without following a link. hardLinkedFile (a regular file
// that has other names too) only FileLock tells.
enum class Occupant { nothing, file, hardLinkedFile, link, linkToNothing, linkLoop, pipe, folder, socket, device };

Occupant occupant(const QString& path);
// "a symbolic link", "a link leading nowhere", "a link loop", "a named pipe", "a folder" …; empty
// for nothing and a file.
QString describe(Occupant occupant);

struct ReadOptions {
    // A link is followed to what it leads to (a link leading nowhere is then missing).
    bool followLink = false;
    // A file of this user that its own mode keeps them from reading (a chmod slip, a restore) is
    // given its owner's read and write back and read in place. Never a file with another name too:
    // its mode is that name's as well.
    bool restoreOwnerAccess = false;
};

// Reads a regular file whole, never through a link (unless told) and without blocking: 0, or
// ENOENT when nothing has the name, EINVAL when anything but a regular file has it (a link too),
// EFBIG when it holds more than `maxBytes` (also when it grew while read), or the errno value of
// the failed open or read.
int readFile(const QString& path, qint64 maxBytes, QByteArray* bytes, ReadOptions options = {});
// Hands a regular file of `expectedBytes` (never a link) to `take` in pieces, never holding it
// whole: 0, ESTALE when it holds another number of bytes, or as readFile.
int readFileInPieces(const QString& path, int64_t expectedBytes, const std::function<void(const char*, size_t)>& take,
                     ReadOptions options = {});

// What keeps this user from writing (or reading) the file at `path` as it stands, for a line on
// stderr: "it is marked immutable", "it belongs to root, mode 0644", "its mode is 0444" …; empty
// when nothing about the file itself is in the way (or nothing has the name).
enum class Access { read, write };
QString accessObstacle(const QString& path, Access access);
// The file or folder at `path` is marked immutable or append-only (chattr +i, +a).
bool markedUnchangeable(const QString& path);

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

// What a conditional replace expects to find under the name: nothing, or the very file that was
// read (the same file, holding the same bytes).
struct FileVersion {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    QByteArray bytes;
};

// Reads the file as readFile does once it has settled: nobody holds it open for writing (where the
// file system can tell; waited for up to `patience`) and it has not changed for `settle`, so that a
// file an editor is still writing is never taken half written. A file that holds exactly `known`
// (what the caller last wrote or read there) is taken at once. 0 with its bytes and the version
// read; EAGAIN when it kept changing for all of `patience`; or as readFile.
int readSettled(const QString& path, qint64 maxBytes, std::chrono::milliseconds settle, std::chrono::milliseconds patience,
                FileVersion* version, const StopToken& stop = {}, const QByteArray& known = {});

// As replaceFile, but only while the name still holds `expected`: ESTALE, with nothing replaced,
// when anything else stands there by the time the new file would take its place. Where the file
// system swaps two names in one step (ext4, XFS, Btrfs, tmpfs) the check cannot come too early: the
// new file is swapped in, what it displaced is checked once nobody holds it open for writing any
// more, and swapped back unless it was the version expected. Elsewhere the check comes just before
// the rename.
int replaceFileIf(const QString& path, QByteArrayView bytes, const FileVersion& expected,
                  ReadOnlyFile readOnly = ReadOnlyFile::keep, const StopToken& stop = {});

// Removes the files in `folder` that writes cut short left under a staging name (`ours` says which
// staging names count, all of them by default): regular files of this user, never a link, whose
// last change lies more than `age` away (either way: a clock set back), so a write in progress is
// left alone. How many it removed.
int removeLeftoverStaging(const QString& folder, std::chrono::milliseconds age,
                          const std::function<bool(const QString& name)>& ours = {});

// For tests: a slow, frozen or failing disk. Called on the calling thread before each step of a
// write or rename that waits for the disk, with the path it acts on; an errno value fails the step
// as the disk would, 0 lets it run. The running program sets none.
enum class DiskStep { createUnnamed, createNamed, write, sync, name, rename, syncFolder, renameNoReplace, link, unlink, exchange };
using DiskStepHook = std::function<int(DiskStep step, const QString& path)>;
void setDiskStepHook(DiskStepHook hook);

// An exclusive lock on a file of ours (flock, so it ends with the process that held it, whatever
// the file holds), taken without waiting. Released, its file is removed; one a killed holder left
// behind is taken at once.
class FileLock {
public:
    // notWritable: a regular file that this user may not open for writing, which no running copy
    // holds (another owner's, immutable): not ours to write, so to be set aside for a fresh one.
    enum class Outcome { taken, heldElsewhere, notAFile, notWritable, failed };
    struct Result {
        Outcome outcome = Outcome::failed;
        Occupant occupant = Occupant::nothing;  // for notAFile: what has the name
        int error = 0;                          // for failed: the errno value
        QString obstacle;                       // for notWritable: what is in the way (accessObstacle)
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when it is missing and writes the holder's process id into it. A file of
    // this user that its mode keeps from being written is given its owner's read and write back. A
    // file that has another name as well (a hard link) is not ours to write: notAFile.
    Result take(const QString& path);
    // After notWritable, when the file cannot be moved aside either (immutable): holds the lock on
    // it as it stands, never writing or removing it. False when it could not be opened at all.
    bool takeAsItStands();
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
    bool ours_ = false;  // written by us, so removed when released
    QString path_;
    int standing_ = -1;  // after notWritable: the file, locked but not ours
};

}  // namespace platform
