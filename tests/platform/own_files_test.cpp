// The rule of our own files, at the level of single calls: a replace never goes through a link,
// leaves nothing when it fails, is abandoned or its process ends, keeps or replaces a read-only
// file as told, and syncs what it wrote and then the folder; a name is set aside without replacing
// anything, also where the file system cannot rename without replacing; the lock is exclusive and
// never taken on anything but a file of ours alone.

#include "common/FileBytes.h"
#include "common/FileLeases.h"
#include "platform/OwnFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::Occupant;

// Every name in the folder, hidden ones too.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(OwnFiles, WhatHasTheNameIsSeenWithoutFollowingALink) {
    QTemporaryDir dir;
    const QString file = dir.filePath("file");
    ASSERT_TRUE(writeFileBytes(file, "x"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(dir.filePath("folder")));
    ASSERT_TRUE(QFile::link(file, dir.filePath("link")));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling")));
    ASSERT_TRUE(QFile::link(dir.filePath("loop"), dir.filePath("loop")));
    const std::pair<const char*, Occupant> cases[] = {
        {"missing", Occupant::nothing}, {"file", Occupant::file},         {"pipe", Occupant::pipe},
        {"folder", Occupant::folder},   {"link", Occupant::link},         {"dangling", Occupant::linkToNothing},
        {"loop", Occupant::linkLoop},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(platform::occupant(dir.filePath(name)), expected) << name;

    QByteArray read;
    EXPECT_EQ(platform::readFile(file, 10, &read), 0);
    EXPECT_EQ(read, "x");
    for (const char* name : {"pipe", "folder", "link", "loop"})
        EXPECT_EQ(platform::readFile(dir.filePath(name), 10, &read), EINVAL) << name;
    EXPECT_EQ(platform::readFile(dir.filePath("missing"), 10, &read), ENOENT);
    EXPECT_EQ(platform::readFile(file, 0, &read), EFBIG);
}

TEST(OwnFiles, AReplaceNeverGoesThroughALinkAndKeepsTheFilesPermissions) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString target = outside.filePath("passwd");
    ASSERT_TRUE(writeFileBytes(target, "root:x:0:0\n"));
    const QString link = dir.filePath("index.json");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(platform::replaceFile(link, "{}"), EEXIST);
    EXPECT_EQ(fileBytes(target), "root:x:0:0\n");
    EXPECT_EQ(namesIn(dir.path()), QStringList{"index.json"});

    const QString file = dir.filePath("day.json");
    ASSERT_TRUE(writeFileBytes(file, "old"));
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(platform::replaceFile(file, "new"), 0);
    EXPECT_EQ(fileBytes(file), "new");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A file marked read-only stays when told to, also for the superuser; otherwise it is replaced
    // by a file with the permissions a new one gets.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    EXPECT_EQ(platform::replaceFile(file, "newer"), EACCES);
    EXPECT_EQ(fileBytes(file), "new");
    EXPECT_EQ(platform::replaceFile(file, "newer", platform::ReadOnlyFile::replace), 0);
    EXPECT_EQ(fileBytes(file), "newer");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);

    // Abandoned: nothing is left of the write, and the old file stays.
    platform::StopSource stop;
    stop.requestStop();
    EXPECT_EQ(platform::replaceFile(file, QByteArray(3 * 1024 * 1024, 'x'), platform::ReadOnlyFile::keep, stop.token()),
              ECANCELED);
    EXPECT_EQ(fileBytes(file), "newer");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"day.json", "index.json"}));

    // A folder missing: no file anywhere.
    EXPECT_EQ(platform::replaceFile(dir.filePath("missing/x.json"), "x"), ENOENT);
}

TEST(OwnFiles, SettingAsideAndKeepingCopiesNeverReplaceAName) {
    QTemporaryDir dir;
    const QString path = dir.filePath("index.json");
    ASSERT_TRUE(writeFileBytes(path + ".unreadable", "kept before"));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), path + ".unreadable-2"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(platform::setAside(path, ".unreadable"), path + ".unreadable-3");
    EXPECT_EQ(platform::occupant(path + ".unreadable-3"), Occupant::pipe);
    EXPECT_EQ(platform::occupant(path), Occupant::nothing);
    EXPECT_EQ(fileBytes(path + ".unreadable"), "kept before");

    EXPECT_EQ(platform::keepCopy(path, ".unreadable", "copy"), path + ".unreadable-4");
    EXPECT_EQ(fileBytes(path + ".unreadable-4"), "copy");
    EXPECT_EQ(platform::renameNoReplace(path + ".unreadable-4", path + ".unreadable"), EEXIST);
    EXPECT_EQ(fileBytes(path + ".unreadable"), "kept before");
    for (const QString& name : namesIn(dir.path())) EXPECT_FALSE(name.contains(platform::stagingInfix)) << name.toStdString();
}

TEST(OwnFiles, TheLockIsExclusiveAndNeverTakenOnAnythingButAFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("archive.lock");
    platform::FileLock first;
    EXPECT_EQ(first.take(path).outcome, platform::FileLock::Outcome::taken);
    EXPECT_EQ(fileBytes(path), QByteArray::number(qint64(::getpid())) + '\n');
    platform::FileLock second;
    EXPECT_EQ(second.take(path).outcome, platform::FileLock::Outcome::heldElsewhere);
    first.release();
    EXPECT_FALSE(QFileInfo::exists(path));  // released: gone
    EXPECT_EQ(second.take(path).outcome, platform::FileLock::Outcome::taken);
    // Opened by another before the holder let go, the old file is no lock any more.
    const int early = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_GE(early, 0);
    second.release();
    platform::FileLock third;
    EXPECT_EQ(third.take(path).outcome, platform::FileLock::Outcome::taken);
    EXPECT_EQ(::flock(early, LOCK_EX | LOCK_NB), 0);  // the removed file, which guards nothing
    EXPECT_EQ(platform::FileLock().take(path).outcome, platform::FileLock::Outcome::heldElsewhere);
    ::close(early);
    third.release();

    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        Occupant found;
    } cases[] = {
        {"pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); }, Occupant::pipe},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }, Occupant::folder},
        {"link to a file",
         [&](const QString& p) {
             ASSERT_TRUE(writeFileBytes(dir.filePath("target"), "x"));
             ASSERT_TRUE(QFile::link(dir.filePath("target"), p));
         },
         Occupant::link},
        {"dangling link", [&](const QString& p) { ASSERT_TRUE(QFile::link(p + ".gone", p)); }, Occupant::linkToNothing},
        // Written into, it would change the other name's file.
        {"hard link",
         [&](const QString& p) {
             ASSERT_TRUE(writeFileBytes(dir.filePath("notes"), "my notes"));
             ASSERT_EQ(::link(QFile::encodeName(dir.filePath("notes")).constData(), QFile::encodeName(p).constData()), 0);
         },
         Occupant::hardLinkedFile},
    };
    for (const auto& c : cases) {
        const QString name = dir.filePath(QString::fromUtf8(c.what));
        c.make(name);
        platform::FileLock lock;
        const platform::FileLock::Result result = lock.take(name);
        EXPECT_EQ(result.outcome, platform::FileLock::Outcome::notAFile) << c.what;
        EXPECT_EQ(result.occupant, c.found) << c.what;
        EXPECT_FALSE(lock.held()) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("dangling link.gone")));
    EXPECT_EQ(fileBytes(dir.filePath("notes")), "my notes");
}

// A test's disk: records each step a write takes, and may fail one.
class RecordedDisk {
public:
    explicit RecordedDisk(std::function<int(platform::DiskStep, const QString&)> fail = {}) : fail_(std::move(fail)) {
        platform::setDiskStepHook([this](platform::DiskStep step, const QString& path) {
            std::lock_guard lock(mutex_);
            steps_.push_back(step);
            return fail_ ? fail_(step, path) : 0;
        });
    }
    ~RecordedDisk() { platform::setDiskStepHook({}); }
    std::vector<platform::DiskStep> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(steps_, {});
    }

private:
    std::mutex mutex_;
    std::vector<platform::DiskStep> steps_;
    std::function<int(platform::DiskStep, const QString&)> fail_;
};

// A file takes its name only once it is whole and synced, and after the rename that puts it in
// place the folder is synced too, so that a power cut cannot bring the old file back. So on a file
// system without files that have no name, and for a copy kept aside.
TEST(OwnFiles, AFileIsNamedOnlyOnceSyncedAndTheFolderIsSyncedAfterTheRename) {
    using platform::DiskStep;
    QTemporaryDir dir;
    const QString path = dir.filePath("index.json");
    ASSERT_TRUE(writeFileBytes(path, "old"));
    const auto check = [](const std::vector<DiskStep>& steps, DiskStep placing) {
        const auto at = [&](DiskStep step) { return std::find(steps.rbegin(), steps.rend(), step) - steps.rbegin(); };
        // Counted from the end: the last sync, then the placing step, then the folder's sync last.
        EXPECT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), DiskStep::syncFolder);
        EXPECT_LT(at(placing), at(DiskStep::sync));
        EXPECT_LT(at(DiskStep::syncFolder), at(placing));
    };
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "without a name until whole" : "under a staging name");
        RecordedDisk disk([unnamed](DiskStep step, const QString&) {
            return !unnamed && step == DiskStep::createUnnamed ? EOPNOTSUPP : 0;
        });
        ASSERT_EQ(platform::replaceFile(path, unnamed ? "new" : "newer"), 0);
        check(disk.take(), DiskStep::rename);
        const std::optional<QString> kept = platform::keepCopy(path, ".unreadable", "copy");
        ASSERT_TRUE(kept);
        check(disk.take(), unnamed ? DiskStep::name : DiskStep::renameNoReplace);
        EXPECT_EQ(fileBytes(*kept), "copy");
    }
    EXPECT_EQ(fileBytes(path), "newer");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"index.json", "index.json.unreadable", "index.json.unreadable-2"}));
}

// Where the file system cannot rename without replacing, a name is moved by a hard link and the old
// name's removal, each step checked: a step that fails leaves the one name there was, and nothing is
// ever renamed over a name (a folder, which cannot be linked, stays where it is).
TEST(OwnFiles, WithoutARenameThatNeverReplacesNothingIsReplacedAndEveryStepIsChecked) {
    using platform::DiskStep;
    QTemporaryDir dir;
    std::atomic<int> unlinkFails = 0;
    RecordedDisk disk([&](DiskStep step, const QString&) {
        if (step == DiskStep::renameNoReplace) return EINVAL;
        return step == DiskStep::unlink ? unlinkFails.load() : 0;
    });
    const QString a = dir.filePath("a");
    const QString b = dir.filePath("b");
    ASSERT_TRUE(writeFileBytes(a, "a"));
    ASSERT_TRUE(writeFileBytes(b, "b"));
    EXPECT_EQ(platform::renameNoReplace(a, b), EEXIST);
    EXPECT_EQ(fileBytes(a), "a");
    EXPECT_EQ(fileBytes(b), "b");

    unlinkFails = EROFS;
    EXPECT_EQ(platform::renameNoReplace(a, dir.filePath("c")), EROFS);
    EXPECT_EQ(fileBytes(a), "a");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("c")));

    unlinkFails = 0;
    ASSERT_TRUE(QDir().mkdir(dir.filePath("folder")));
    EXPECT_NE(platform::renameNoReplace(dir.filePath("folder"), dir.filePath("d")), 0);
    EXPECT_TRUE(QFileInfo(dir.filePath("folder")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("d")));

    EXPECT_EQ(platform::setAside(a, ".unreadable"), a + ".unreadable");
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"a.unreadable", "b", "folder"}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(a + ".unreadable").constData(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);
}

// What another program does to a file at a given moment: replaces it by a rename, writes it in place,
// removes it, creates it; or opens it for writing now and writes it only a little later, as an
// editor that keeps the file open does.
enum class Meanwhile { nothing, renamedOver, writtenInPlace, removed, created, openedNowWrittenLater };

class OtherProgram {
public:
    // Does it to `path`, leaving `text` there; once it returns, a later write has at least begun
    // (its file is open).
    void act(Meanwhile what, const QString& path, const QByteArray& text) {
        const QByteArray name = QFile::encodeName(path);
        switch (what) {
        case Meanwhile::nothing: break;
        case Meanwhile::renamedOver:
        case Meanwhile::created:
            ASSERT_TRUE(writeFileBytes(path + ".edit", text));
            ASSERT_EQ(::rename(QFile::encodeName(path + ".edit").constData(), name.constData()), 0);
            break;
        case Meanwhile::writtenInPlace: {
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, text.constData(), size_t(text.size()), 0), text.size());
            ASSERT_EQ(::ftruncate(fd, text.size()), 0);
            ::close(fd);
            break;
        }
        case Meanwhile::removed: ASSERT_EQ(::unlink(name.constData()), 0); break;
        case Meanwhile::openedNowWrittenLater: {
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            late_ = std::async(std::launch::async, [fd, text] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                const bool wrote = ::pwrite(fd, text.constData(), size_t(text.size()), 0) == text.size() &&
                                   ::ftruncate(fd, text.size()) == 0;
                ::close(fd);
                return wrote;
            });
            break;
        }
        }
    }
    // Its late write, done.
    bool finish() { return !late_.valid() || late_.get(); }

private:
    std::future<bool> late_;
};

// A conditional replace takes the name only from the very version its text was made from. Whatever
// came meanwhile, by whichever way another program writes, stays under the name as that program
// left it, and nothing else is left in the folder; so where the file system swaps names in one step,
// and where it cannot and the check comes just before the rename.
TEST(OwnFiles, AConditionalReplaceTakesTheNameOnlyFromTheVersionItWasMadeFrom) {
    using platform::DiskStep;
    const struct {
        Meanwhile what;
        bool existed;
        int result;
    } cases[] = {
        {Meanwhile::nothing, true, 0},           {Meanwhile::nothing, false, 0},
        {Meanwhile::renamedOver, true, ESTALE},  {Meanwhile::writtenInPlace, true, ESTALE},
        {Meanwhile::removed, true, ESTALE},      {Meanwhile::created, false, ESTALE},
        {Meanwhile::openedNowWrittenLater, true, ESTALE},
    };
    for (const bool swaps : {true, false}) {
        for (const auto& c : cases) {
            static const char* names[] = {"nothing", "renamed over", "written in place", "removed", "created",
                                          "opened now, written later"};
            SCOPED_TRACE(std::string(swaps ? "swapping names: " : "without a swap: ") + names[int(c.what)] +
                         (c.existed ? "" : ", no file before"));
            QTemporaryDir dir;
            if (c.what == Meanwhile::openedNowWrittenLater && !fileLeasesWork(dir.path())) {
                std::printf("  skipped: the file system of %s tells nobody who holds a file open\n", qPrintable(dir.path()));
                continue;
            }
            const QString path = dir.filePath("Vantorix.ini");
            if (c.existed) {
                ASSERT_TRUE(writeFileBytes(path, "[General]\nold=1\n"));
            }
            platform::FileVersion version;
            ASSERT_EQ(platform::readSettled(path, 1024, std::chrono::milliseconds(0), std::chrono::seconds(5), &version), 0);
            EXPECT_EQ(version.exists, c.existed);

            OtherProgram other;
            std::atomic<bool> acted = false;
            const QByteArray theirs = "[General]\nold=1\nhand=1\n";
            RecordedDisk disk([&](DiskStep step, const QString&) {
                if (step == DiskStep::exchange && !swaps) return EINVAL;
                // The new file is whole: the other program comes just before it would take the name.
                if (step == DiskStep::sync && !acted.exchange(true)) other.act(c.what, path, theirs);
                return 0;
            });
            const int result = platform::replaceFileIf(path, "[General]\nold=1\nours=1\n", version);
            EXPECT_TRUE(other.finish());
            EXPECT_EQ(result, c.result);
            const QByteArray expected = c.result == 0 ? "[General]\nold=1\nours=1\n"
                                        : c.what == Meanwhile::removed ? "<missing>"
                                                                        : theirs;
            EXPECT_EQ(fileBytes(path), expected);
            EXPECT_EQ(namesIn(dir.path()), expected == "<missing>" ? QStringList{} : QStringList{"Vantorix.ini"});
        }
    }
}

// A file another program is writing is never read half written: not while it holds the file open
// for writing (an editor that empties it, then writes it), nor within the moment after it changed
// (one that closes it in between).
TEST(OwnFiles, ASettledReadNeverTakesAFileHalfWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Vantorix.ini");
    const QByteArray whole = "[General]\nZQVantorix_PinnedApps=Mail, Notes\n";
    for (const bool closesBetween : {false, true}) {
        SCOPED_TRACE(closesBetween ? "closed between" : "held open");
        ASSERT_TRUE(writeFileBytes(path, "[General]\nold=1\n"));
        std::promise<void> emptied;
        auto editor = std::async(std::launch::async, [&] {
            const QByteArray name = QFile::encodeName(path);
            int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) return false;
            if (closesBetween) ::close(fd);
            emptied.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (closesBetween) fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            const bool wrote = fd >= 0 && ::write(fd, whole.constData(), size_t(whole.size())) == whole.size();
            if (fd >= 0) ::close(fd);
            return wrote;
        });
        emptied.get_future().wait();
        platform::FileVersion version;
        EXPECT_EQ(platform::readSettled(path, 1024, std::chrono::seconds(1), std::chrono::seconds(30), &version), 0);
        EXPECT_TRUE(editor.get());
        EXPECT_EQ(version.bytes, whole);
    }
}

// A write its process did not outlive (killed, or quitting past a disk whose calls come back only
// once the process is ending) leaves nothing where the file system holds files without a name.
// Elsewhere its staging file stays, and the next write into the folder removes it once it is a
// minute old; never a link, never a name that is not a staging name, never a write in progress.
TEST(OwnFiles, AWriteItsProcessDidNotOutliveLeavesNothing) {
    using platform::DiskStep;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "without a name until whole" : "under a staging name");
        QTemporaryDir dir;
        const QString path = dir.filePath("report.html");
        ASSERT_TRUE(writeFileBytes(path, "old"));
        int reached[2];
        int held[2];
        ASSERT_EQ(::pipe(reached), 0);
        ASSERT_EQ(::pipe(held), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::setDiskStepHook([&](DiskStep step, const QString&) {
                if (step == DiskStep::createUnnamed && !unnamed) return EOPNOTSUPP;
                if (step != DiskStep::write) return 0;
                [[maybe_unused]] const ssize_t said = ::write(reached[1], "w", 1);
                char byte = 0;
                [[maybe_unused]] const ssize_t got = ::read(held[0], &byte, 1);  // the disk never answers
                return 0;
            });
            platform::replaceFile(path, "new");
            ::_exit(0);
        }
        ::close(reached[1]);  // a child that ends before the write is seen at once
        char byte = 0;
        const ssize_t got = ::read(reached[0], &byte, 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        for (int fd : {reached[0], held[0], held[1]}) ::close(fd);
        ASSERT_EQ(got, 1) << "the write never reached the disk";
        EXPECT_EQ(fileBytes(path), "old");
        QStringList left = namesIn(dir.path());
        left.removeAll("report.html");
        if (unnamed) {
            EXPECT_EQ(left.join(u'|').toStdString(), "");
            continue;
        }
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(platform::isStagingName(left[0])) << left[0].toStdString();
        const QString leftover = dir.filePath(left[0]);

        const QString fresh = dir.filePath(platform::stagingName("other.html", "AbC123"));
        const QString link = dir.filePath(platform::stagingName("link.html", "AbC123"));
        const QString person = dir.filePath(".report.html.vantorix-saving-mine");
        for (const QString& name : {leftover, fresh, person}) ASSERT_TRUE(writeFileBytes(name, "x"));
        ASSERT_TRUE(QFile::link(person, link));
        const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-120);
        for (const QString& name : {leftover, person}) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        EXPECT_EQ(platform::removeLeftoverStaging(dir.path(), std::chrono::minutes(1)), 1);
        EXPECT_FALSE(QFileInfo::exists(leftover));
        for (const QString& name : {fresh, person, link}) EXPECT_TRUE(QFileInfo(name).exists() || QFileInfo(name).isSymLink());
    }
}

}  // namespace
