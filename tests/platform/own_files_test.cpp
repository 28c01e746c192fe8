// The rule of our own files, at the level of single calls: a replace never goes through a link,
// leaves no staging file when it fails or is abandoned, and keeps a read-only file; a name is set
// aside without replacing anything; the lock is exclusive and never taken on anything but a file.

#include "common/FileBytes.h"
#include "platform/OwnFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <stop_token>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

    // A file marked read-only stays, also for the superuser.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    EXPECT_EQ(platform::replaceFile(file, "newer"), EACCES);
    EXPECT_EQ(fileBytes(file), "new");

    // Abandoned: nothing is left of the write, and the old file stays.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(platform::replaceFile(file, QByteArray(3 * 1024 * 1024, 'x'), stop.get_token()), ECANCELED);
    EXPECT_EQ(fileBytes(file), "new");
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
}

}  // namespace
