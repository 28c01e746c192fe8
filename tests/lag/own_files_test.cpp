// One rule for every name the program keeps its own files under (the history's lock, index, summaries
// and day files, the settings file): whatever but a regular file has such a name (a link to a file
// outside, a link to another of our files, a loop of two of ours, a pipe, a folder) is never
// opened, read, written through or waited on. It is moved aside once, named once on stderr, and a
// fresh file takes its place; nothing outside the folder changes, and nothing saved is lost.

#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"
#include "common/AsUser.h"
#include "common/FileBytes.h"
#include "common/Watchdog.h"
#include "platform/DefaultsStore.h"
#include "platform/OwnFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <set>

#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Archive = TimelineHistoryArchive;
constexpr int64_t kDay = 20000;

QDateTime dayAt(int hour, int minute) { return HistoryTime::fromMSecs(((kDay * 86400) + hour * 3600 + minute * 60) * 1000); }

MinuteBucket minuteAt(int hour, int minute) {
    return MinuteBucket(dayAt(hour, minute), 10, 20, MemoryPressureLevel::normal, 0.5, 40);
}

LagEvent eventAt(int hour) {
    return LagEvent(dayAt(hour, 0), LagEventKind::cpuSpike, 1, 95, MemoryPressureLevel::normal, 0, 0, 30, {}, 95);
}

enum class Holder { linkOutside, linkToOurs, loopOfOurs, pipe, folder };
enum class Name { lock, index, summary, minutes, events, settings };

struct Case {
    Name name;
    Holder holder;
};

std::string caseName(const testing::TestParamInfo<Case>& info) {
    static const char* names[] = {"lock", "index", "summary", "minutes", "events", "settings"};
    static const char* holders[] = {"linkOutside", "linkToOurs", "loopOfOurs", "pipe", "folder"};
    return std::string(names[int(info.param.name)]) + "_" + holders[int(info.param.holder)];
}

class OwnFilesTest : public testing::TestWithParam<Case> {
protected:
    QTemporaryDir temp;
    QString timelineFile = temp.filePath("data/Vantorix/lag_timeline.json");
    QString folder = temp.filePath("data/Vantorix/lag_timeline.history");
    QString settings = temp.filePath("config/ostrawen/Vantorix.ini");
    QString outside = temp.filePath("outside/passwd");
    const QByteArray outsideBytes = "root:x:0:0:root:/root:/bin/bash\n";

    QString inFolder(const QString& name) const { return folder + u'/' + name; }
    QString dayFile(const char* kind) const { return inFolder(QStringLiteral("%1.%2.json").arg(kDay).arg(kind)); }

    QString pathOf(Name name) const {
        switch (name) {
        case Name::lock: return inFolder("archive.lock");
        case Name::index: return inFolder("index.json");
        case Name::summary: return dayFile("summary");
        case Name::minutes: return dayFile("minutes");
        case Name::events: return dayFile("events");
        case Name::settings: return settings;
        }
        return {};
    }
    // Another of our files, for a link or a loop.
    Name partnerOf(Name name) const {
        switch (name) {
        case Name::lock: return Name::index;
        case Name::index: return Name::minutes;
        case Name::summary: return Name::minutes;
        case Name::minutes: return Name::events;
        case Name::events: return Name::minutes;
        case Name::settings: return Name::index;
        }
        return Name::index;
    }

    static void link(const QString& target, const QString& path) {
        QFile::remove(path);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0) << path.toStdString();
    }

    // Puts `holder` where `name` is; the names it took from us.
    std::vector<QString> install(Name name, Holder holder) {
        const QString path = pathOf(name);
        const QString partner = pathOf(partnerOf(name));
        switch (holder) {
        case Holder::linkOutside: link(outside, path); return {path};
        case Holder::linkToOurs: link(partner, path); return {path};
        case Holder::loopOfOurs:
            link(partner, path);
            link(path, partner);
            return {path, partner};
        case Holder::pipe:
            QFile::remove(path);
            EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            return {path};
        case Holder::folder:
            QFile::remove(path);
            EXPECT_TRUE(QDir().mkpath(path + "/inside"));
            return {path};
        }
        return {};
    }

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).path()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(outsideBytes);
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
        file.close();
        outsideModified = QFileInfo(outside).lastModified();

        // A first run saved a day, with its lock, index, summary and day files in place.
        Archive first(timelineFile);
        for (int m = 0; m < 3; ++m) first.stage(minuteAt(1, m));
        first.stage(eventAt(1));
        ASSERT_TRUE(first.save());
    }

    QDateTime outsideModified;
};

TEST_P(OwnFilesTest, IsMovedAsideOnceAndAFreshFileWritten) {
    const Case c = GetParam();
    const std::vector<QString> taken = install(c.name, c.holder);
    const bool minutesTaken = std::count(taken.begin(), taken.end(), pathOf(Name::minutes)) > 0;
    const bool eventsTaken = std::count(taken.begin(), taken.end(), pathOf(Name::events)) > 0;

    testing::internal::CaptureStderr();
    {
        Watchdog watchdog(caseName({c, 0}), std::chrono::seconds(20));
        if (c.name == Name::settings) {
            auto store = platform::makeSettingsDefaults(settings);
            store->setValue(QStringLiteral("ZQVantorix_Language"), QStringLiteral("de"));
            store->setValue(QStringLiteral("ZQVantorix_Language"), QStringLiteral("fr"));
        } else {
            // Two runs of saves, each copy holding the folder: the second finds nothing left to set aside.
            for (int run = 0; run < 2; ++run) {
                Archive archive(timelineFile);
                archive.stage(minuteAt(2 + run, 0));
                archive.stage(minuteAt(2 + run, 1));
                archive.stage(eventAt(2 + run));
                EXPECT_TRUE(archive.save()) << "run " << run;
                EXPECT_FALSE(archive.saveFailure()) << "run " << run;
            }
        }
    }
    const QStringList said =
        QString::fromStdString(testing::internal::GetCapturedStderr()).split(u'\n', Qt::SkipEmptyParts);

    // Nothing outside the folder changed.
    EXPECT_EQ(fileBytes(outside), outsideBytes);
    EXPECT_EQ(QFileInfo(outside).lastModified(), outsideModified);

    // Each name taken from us is named once, and nothing else is said. (The settings' partner in a
    // loop is the history's index, which only the history sets right.)
    std::vector<QString> named = taken;
    if (c.name == Name::settings) named = {settings};
    EXPECT_EQ(said.size(), qsizetype(named.size())) << said.join(u'|').toStdString();
    for (const QString& path : named) {
        const QString name = QFileInfo(path).fileName();
        const auto naming = std::count_if(said.begin(), said.end(), [&](const QString& line) {
            return line.contains(name + QStringLiteral(" in ")) || line.contains(path);
        });
        EXPECT_EQ(naming, 1) << name.toStdString() << ": " << said.join(u'|').toStdString();
        // Kept beside under a name that replaced nothing; a fresh regular file has the name again.
        EXPECT_TRUE(QFileInfo::exists(path + ".unreadable") || QFileInfo(path + ".unreadable").isSymLink()) << name.toStdString();
        const QFileInfo fresh(path);
        if (path == pathOf(Name::lock))  // released with the archive: removed
            EXPECT_FALSE(fresh.exists() || fresh.isSymLink()) << name.toStdString();
        else
            EXPECT_TRUE(fresh.isFile() && !fresh.isSymLink()) << name.toStdString();
    }

    if (c.name == Name::settings) {
        if (!QFileInfo(settings).isFile() || QFileInfo(settings).isSymLink()) return;  // a pipe would block the copy
        QFile::copy(settings, settings + ".reread");  // QSettings keeps a path's values for the process
        EXPECT_EQ(platform::makeSettingsDefaults(settings + ".reread")->string("ZQVantorix_Language"), QStringLiteral("fr"));
        return;
    }

    // No minute or event saved since is lost; what the first run saved is there unless the case
    // took its file away.
    const auto minutes = Archive::decodeMinutes(fileBytes(pathOf(Name::minutes)));
    const auto events = Archive::decodeEvents(fileBytes(pathOf(Name::events)));
    ASSERT_TRUE(minutes);
    ASSERT_TRUE(events);
    std::set<int64_t> starts;
    for (const MinuteBucket& m : *minutes) starts.insert(m.start.toMSecsSinceEpoch());
    std::set<int64_t> expected{minuteAt(2, 0).start.toMSecsSinceEpoch(), minuteAt(2, 1).start.toMSecsSinceEpoch(),
                               minuteAt(3, 0).start.toMSecsSinceEpoch(), minuteAt(3, 1).start.toMSecsSinceEpoch()};
    if (!minutesTaken)
        for (int m = 0; m < 3; ++m) expected.insert(minuteAt(1, m).start.toMSecsSinceEpoch());
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(events->size(), eventsTaken ? 2u : 3u);
    // The summary describes the minutes file as it now is.
    const auto summary = Archive::decodeSummary(fileBytes(pathOf(Name::summary)));
    ASSERT_TRUE(summary && summary->source);
    EXPECT_EQ(summary->source->checksum, Archive::contentChecksum(fileBytes(pathOf(Name::minutes))));
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Name name : {Name::lock, Name::index, Name::summary, Name::minutes, Name::events, Name::settings})
        for (Holder holder : {Holder::linkOutside, Holder::linkToOurs, Holder::loopOfOurs, Holder::pipe, Holder::folder})
            cases.push_back({name, holder});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryNameAndHolder, OwnFilesTest, testing::ValuesIn(allCases()), caseName);

// A folder a first run saved a day into (three minutes and an event), with what each save said.
class SavedHistory : public testing::Test {
protected:
    QTemporaryDir temp;
    QString timelineFile = temp.filePath("Vantorix/lag_timeline.json");
    QString folder = temp.filePath("Vantorix/lag_timeline.history");

    QString inFolder(const QString& name) const { return folder + u'/' + name; }
    QString dayFile(const char* kind) const { return inFolder(QStringLiteral("%1.%2.json").arg(kDay).arg(kind)); }

    void SetUp() override {
        ASSERT_TRUE(QFile::setPermissions(temp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ExeOther));
        Archive first(timelineFile);
        for (int m = 0; m < 3; ++m) first.stage(minuteAt(1, m));
        first.stage(eventAt(1));
        ASSERT_TRUE(first.save());
    }

    static QStringList capturedLines() {
        return QString::fromStdString(testing::internal::GetCapturedStderr()).split(u'\n', Qt::SkipEmptyParts);
    }

    // A later run saves a minute and an event: whether it saved, and its lines on stderr.
    static std::pair<bool, QStringList> laterRun(const QString& timelineFile, int hour) {
        testing::internal::CaptureStderr();
        Archive archive(timelineFile);
        archive.stage(minuteAt(hour, 0));
        archive.stage(eventAt(hour));
        const bool saved = archive.save();
        return {saved, capturedLines()};
    }

    // Two saves that fail, of minutes at 2:00 and 3:00: their lines on stderr.
    static QStringList twoFailingSaves(Archive& archive) {
        testing::internal::CaptureStderr();
        for (int hour = 2; hour < 4; ++hour) {
            archive.stage(minuteAt(hour, 0));
            EXPECT_FALSE(archive.save());
        }
        return capturedLines();
    }

    static std::set<int64_t> minuteStarts(const QString& path) {
        std::set<int64_t> starts;
        for (const MinuteBucket& m : Archive::decodeMinutes(fileBytes(path)).value_or(std::vector<MinuteBucket>{}))
            starts.insert(m.start.toMSecsSinceEpoch());
        return starts;
    }
};

// A history restored from read-only media or a backup keeps its files read-only (or without any
// permission): each is a file of ours all the same. One its owner may not even read is given their
// read and write back and read in place; each is replaced by our own write and made ours again, and
// saving goes on, as root and as an unprivileged user, with no minute or event lost and nothing said.
TEST_F(SavedHistory, AReadOnlyFileOfOursIsReadInPlaceReplacedAndSavingGoesOn) {
    const char* names[] = {"index", "summary", "minutes", "events"};
    for (const TestUser& user : testUsers()) {
        for (const mode_t mode : {mode_t(0444), mode_t(0000)}) {
            for (const char* name : names) {
                SCOPED_TRACE(user.name + " " + name + (mode ? " 0444" : " 0000"));
                QDir(folder).removeRecursively();
                SetUp();
                const QString path = std::string(name) == "index" ? inFolder("index.json") : dayFile(name);
                giveTo(temp.path(), user);
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
                runAs(user, [&] {
                    // Before any save: today's minutes are all in the timeline, and no error.
                    {
                        Archive reader(timelineFile);
                        const TimelineSnapshot day = reader.query(TimelineRangeSelection{}, dayAt(12, 0), QTimeZone::utc());
                        EXPECT_EQ(day.buckets.size(), 3u);
                        EXPECT_EQ(day.events.size(), 1u);
                        EXPECT_FALSE(day.storageError);
                    }
                    for (int run = 0; run < 2; ++run) {
                        const auto [saved, said] = laterRun(timelineFile, 2 + run);
                        EXPECT_TRUE(saved) << "run " << run << ": " << said.join(u'|').toStdString();
                        EXPECT_EQ(said.join(u'|').toStdString(), "");
                    }
                });
                struct stat info {};
                ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
                EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_nlink == 1);
                EXPECT_EQ(info.st_mode & 0600, 0600u) << "made ours again: " << std::oct << info.st_mode;
                EXPECT_EQ(info.st_uid, user.uid);
                EXPECT_TRUE(QDir(folder).entryList({"*.unreadable*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
                std::set<int64_t> expected{minuteAt(2, 0).start.toMSecsSinceEpoch(), minuteAt(3, 0).start.toMSecsSinceEpoch()};
                for (int m = 0; m < 3; ++m) expected.insert(minuteAt(1, m).start.toMSecsSinceEpoch());
                EXPECT_EQ(minuteStarts(dayFile("minutes")), expected);
                const auto events = Archive::decodeEvents(fileBytes(dayFile("events")));
                ASSERT_TRUE(events);
                EXPECT_EQ(events->size(), 3u);
                const auto index = Archive::decodeManifest(fileBytes(inFolder("index.json")));
                ASSERT_TRUE(index && index->partitions);
                EXPECT_EQ(*index->partitions, std::vector<QString>{QString::number(kDay)});
                const auto summary = Archive::decodeSummary(fileBytes(dayFile("summary")));
                ASSERT_TRUE(summary && summary->source);
                EXPECT_EQ(summary->source->checksum, Archive::contentChecksum(fileBytes(dayFile("minutes"))));
            }
        }
    }
}

// A file or folder marked immutable or append-only (chattr +i, +a) for the life of the object, where
// the file system and the privileges allow it; cleared again, so that the folder can be removed.
class Marked {
public:
    Marked(const QString& path, int flag) : path_(path), flag_(flag) { ok_ = set(true); }
    ~Marked() {
        if (ok_) set(false);
    }
    Marked(const Marked&) = delete;
    Marked& operator=(const Marked&) = delete;
    bool ok() const { return ok_; }

private:
    bool set(bool on) const {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | flag_ : flags & ~flag_;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) ::close(fd);
        return done;
    }
    QString path_;
    int flag_;
    bool ok_ = false;
};

// An archive.lock no copy of this user can open for writing (one left by a run under sudo; one
// made read-only, or with no permission at all; another user's; one marked immutable) never stops
// saving while the folder can be written: the user's own is made theirs again, anything else no
// running copy holds is set aside once, named with its owner and mode, and a fresh lock is made; an
// immutable one, which cannot be moved, serves as the lock as it stands. One a running copy holds,
// whoever's, is never touched. As an unprivileged user, where the tests run as root.
TEST_F(SavedHistory, ALockTheUserCannotWriteNeverStopsSaving) {
    const TestUser user = testUsers().back();
    const QString lock = inFolder("archive.lock");
    const passwd* daemon = ::getpwnam("daemon");
    const uid_t other = daemon ? daemon->pw_uid : 4242;
    const QString otherName = daemon ? QStringLiteral("daemon") : QStringLiteral("user 4242");
    enum class Then { madeOurs, setAside, asItStands, heldElsewhere };
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool immutable;
        bool held;  // by a running copy of its owner
        Then then;
        QString said;  // in the one line of the first run
    } cases[] = {
        {"root's", 0, 0644, false, false, Then::setAside, "cannot be written: it belongs to root, mode 0644"},
        {"the user's, 0444", user.uid, 0444, false, false, Then::madeOurs, {}},
        {"the user's, 0000", user.uid, 0000, false, false, Then::madeOurs, {}},
        {"another user's", other, 0600, false, false, Then::setAside, "cannot be written: it belongs to " + otherName + ", mode 0600"},
        {"immutable", user.uid, 0644, true, false, Then::asItStands, "cannot be written or moved aside: it is marked immutable"},
        {"root's, held", 0, 0644, false, true, Then::heldElsewhere, "another running copy writes"},
        {"root's, held, unreadable", 0, 0600, false, true, Then::heldElsewhere, "another running copy writes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.owner != user.uid || c.immutable) && ::geteuid() != 0) {
            std::printf("  skipped %s: making another user's or an immutable file needs root\n", c.what);
            continue;
        }
        QDir(folder).removeRecursively();
        SetUp();
        giveTo(temp.path(), user);
        const QByteArray holderText = "4242\n";
        ASSERT_TRUE(writeFileBytes(lock, holderText));
        ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), c.owner, c.owner == user.uid ? user.gid : 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), c.mode), 0);
        const Marked marked(lock, c.immutable ? FS_IMMUTABLE_FL : 0);
        if (c.immutable && !marked.ok()) {
            std::printf("  skipped %s: the file system of %s keeps no immutable mark\n", c.what, qPrintable(folder));
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &before), 0);
        // A running copy of its owner: the test itself, which holds root's lock.
        const int held = c.held ? ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC) : -1;
        if (c.held) {
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }

        runAs(user, [&] {
            for (int run = 0; run < 2; ++run) {
                const auto [saved, said] = laterRun(timelineFile, 2 + run);
                EXPECT_EQ(saved, c.then != Then::heldElsewhere) << "run " << run << ": " << said.join(u'|').toStdString();
                // Said once; a lock that stays where it is, by each copy that meets it.
                const bool says = !c.said.isEmpty() && (run == 0 || c.then == Then::asItStands || c.then == Then::heldElsewhere);
                ASSERT_EQ(said.size(), says ? 1 : 0) << "run " << run << ": " << said.join(u'|').toStdString();
                if (!says) continue;
                const QString named = c.then == Then::heldElsewhere ? c.said : "archive.lock in " + folder + " " + c.said;
                EXPECT_TRUE(said[0].contains(named)) << said[0].toStdString();
                if (c.then == Then::setAside) {
                    EXPECT_TRUE(said[0].contains("kept as archive.lock.unreadable")) << said[0].toStdString();
                }
            }
        });
        if (held >= 0) ::close(held);

        // What had the name is as it was, under its own name or kept beside; no fresh lock is left.
        const QString kept = c.then == Then::setAside ? lock + ".unreadable" : lock;
        struct stat after {};
        if (c.then == Then::madeOurs) {
            EXPECT_FALSE(QFileInfo::exists(lock));  // ours again, and removed as the copy let go
        } else {
            ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &after), 0) << kept.toStdString();
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            if (c.then == Then::setAside) {
                EXPECT_FALSE(QFileInfo::exists(lock));
            }
        }
        EXPECT_FALSE(QFileInfo::exists(lock + ".unreadable-2"));
        const size_t minutes = c.then == Then::heldElsewhere ? 3u : 5u;
        EXPECT_EQ(minuteStarts(dayFile("minutes")).size(), minutes);
    }
}

// Where not even a file of ours can be made (the folder itself is read-only to the user), the line
// names the file and the reason, once, until saving works again.
TEST_F(SavedHistory, WhereTheFolderCannotBeWrittenTheFileAndTheReasonAreNamedOnce) {
    // Root writes every folder: where the tests run as root, an unprivileged user tries.
    const TestUser user = testUsers().back();
    giveTo(temp.path(), user);
    ASSERT_EQ(::chmod(QFile::encodeName(inFolder("index.json")).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    runAs(user, [&] {
        Archive archive(timelineFile);
        const QStringList said = twoFailingSaves(archive);
        ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
        EXPECT_TRUE(said[0].contains(" in " + folder + " cannot be written: no permission to write its folder")) << said[0].toStdString();
        EXPECT_EQ(archive.saveFailure(), HistorySaveFailure::permission);
        EXPECT_TRUE(archive.saveFailureReason().contains(" in " + folder + " cannot be written"))
            << archive.saveFailureReason().toStdString();

        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(archive.save());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(archive.saveFailure());
        EXPECT_EQ(archive.saveFailureReason(), QString());
    });
    EXPECT_EQ(minuteStarts(dayFile("minutes")).size(), 5u);
}

// Every failure to save names the file and the true reason, once, in the line, the answer's reason
// and the kind the timeline shows; once the cause is gone, saving works again and says nothing.
// Marks need root and a file system that keeps them; a folder of another owner, an unprivileged
// user; a full or read-only disk and an I/O error are played by the disk.
TEST_F(SavedHistory, EveryFailureNamesTheFileAndTheTrueReason) {
    using Heal = std::function<void()>;
    const TestUser user = testUsers().back();
    const auto mark = [](const QString& path, int flag) -> Heal {
        auto marked = std::make_shared<Marked>(path, flag);
        if (!marked->ok()) return {};
        return [marked]() mutable { marked.reset(); };
    };
    const auto disk = [this](platform::DiskStep failing, int error) -> Heal {
        platform::setDiskStepHook([this, failing, error](platform::DiskStep step, const QString& path) {
            return step == failing && path.startsWith(folder) ? error : 0;
        });
        return [] { platform::setDiskStepHook({}); };
    };
    const struct {
        const char* what;
        bool root;  // needs root to break it: run as root, else as the unprivileged user
        std::function<Heal()> breakIt;
        HistorySaveFailure kind;
        QString said;  // after "[Vantorix] lag history: "
    } cases[] = {
        {"an immutable index", true, [&] { return mark(inFolder("index.json"), FS_IMMUTABLE_FL); }, HistorySaveFailure::immutable,
         "index.json in " + folder + " cannot be written: it is marked immutable"},
        {"an immutable minutes file", true, [&] { return mark(dayFile("minutes"), FS_IMMUTABLE_FL); },
         HistorySaveFailure::immutable, QStringLiteral("%1.minutes.json in %2 cannot be written: it is marked immutable").arg(kDay).arg(folder)},
        {"an append-only events file", true, [&] { return mark(dayFile("events"), FS_APPEND_FL); }, HistorySaveFailure::immutable,
         QStringLiteral("%1.events.json in %2 cannot be written: it is marked append-only").arg(kDay).arg(folder)},
        {"an immutable folder", true, [&] { return mark(folder, FS_IMMUTABLE_FL); }, HistorySaveFailure::immutable,
         "archive.lock in " + folder + " cannot be written: its folder is marked immutable"},
        {"an append-only folder", true, [&] { return mark(folder, FS_APPEND_FL); }, HistorySaveFailure::immutable,
         QStringLiteral("%1.minutes.json in %2 cannot be written: its folder is marked append-only").arg(kDay).arg(folder)},
        {"a folder of root's", false,
         [&]() -> Heal {
             if (user.privileged || ::geteuid() != 0) return {};
             EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
             return [] {};
         },
         HistorySaveFailure::permission,
         "archive.lock in " + folder + " cannot be written: no permission to write its folder (it belongs to root, mode 0755)"},
        {"a full disk", false, [&] { return disk(platform::DiskStep::write, ENOSPC); }, HistorySaveFailure::noSpace,
         QStringLiteral("%1.minutes.json in %2 cannot be written: no space left on its disk").arg(kDay).arg(folder)},
        {"a read-only disk", false, [&] { return disk(platform::DiskStep::createUnnamed, EROFS); }, HistorySaveFailure::readOnly,
         QStringLiteral("%1.minutes.json in %2 cannot be written: its disk is read-only").arg(kDay).arg(folder)},
        {"an I/O error", false, [&] { return disk(platform::DiskStep::sync, EIO); }, HistorySaveFailure::other,
         QStringLiteral("%1.minutes.json in %2 cannot be written: %3").arg(kDay).arg(folder, qt_error_string(EIO))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root && ::geteuid() != 0) {
            std::printf("  skipped %s: marking a file needs root\n", c.what);
            continue;
        }
        QDir(folder).removeRecursively();
        SetUp();
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const TestUser as = c.root ? testUsers().front() : user;
        giveTo(temp.path(), as);
        const Heal heal = c.breakIt();
        if (!heal) {
            std::printf("  skipped %s: it cannot be made here\n", c.what);
            continue;
        }
        runAs(as, [&] {
            Archive archive(timelineFile);
            const QStringList said = twoFailingSaves(archive);
            ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
            EXPECT_TRUE(said[0].startsWith("[Vantorix] lag history: " + c.said + "; ")) << said[0].toStdString();
            EXPECT_EQ(archive.saveFailure(), c.kind);
            EXPECT_EQ(archive.saveFailureReason(), c.said);
            EXPECT_EQ(archive.query(TimelineRangeSelection{}, dayAt(12, 0), QTimeZone::utc()).saveFailure, c.kind);
            // A folder of root's is not the user's to mend; anything else is mended here.
            if (c.kind == HistorySaveFailure::permission) return;
            heal();
            testing::internal::CaptureStderr();
            EXPECT_TRUE(archive.save());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_FALSE(archive.saveFailure());
        });
        heal();
    }
}

// A file of ours that has another name as well (`ln ~/notes.txt …/archive.lock`) is never written
// into: the lock's name is set aside as anything else that is not ours, the others are replaced by
// a rename; the other name keeps what it held either way.
TEST_F(SavedHistory, AHardLinkedFileIsNeverWrittenInto) {
    const QString notes = temp.filePath("notes.txt");
    const QString settings = temp.filePath("config/Vantorix.ini");
    ASSERT_TRUE(QDir().mkpath(temp.filePath("config")));
    const QByteArray notesBytes = "my notes\n";
    for (const char* name : {"archive.lock", "index.json", "summary", "minutes", "events", "settings"}) {
        SCOPED_TRACE(name);
        const QString path = std::string(name) == "settings" ? settings
                             : QString(name).endsWith(".json") || QString(name).endsWith(".lock") ? inFolder(name)
                                                                                                    : dayFile(name);
        QFile::remove(path);
        QFile::remove(notes);
        ASSERT_TRUE(writeFileBytes(notes, notesBytes));
        ASSERT_EQ(::link(QFile::encodeName(notes).constData(), QFile::encodeName(path).constData()), 0);
        testing::internal::CaptureStderr();
        if (path == settings) {
            platform::makeSettingsDefaults(settings)->setValue(QStringLiteral("ZQVantorix_Language"), QStringLiteral("de"));
        } else {
            Archive archive(timelineFile);
            archive.stage(minuteAt(4, 0));
            EXPECT_TRUE(archive.save());
        }
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(fileBytes(notes), notesBytes);
        struct stat theirs {};
        struct stat ours {};
        ASSERT_EQ(::stat(QFile::encodeName(notes).constData(), &theirs), 0);
        if (path == inFolder("archive.lock")) {
            EXPECT_EQ(said.count(u'\n'), 1) << said.toStdString();
            EXPECT_TRUE(said.contains("archive.lock in " + folder + " is a file with another name as well")) << said.toStdString();
            EXPECT_TRUE(said.contains("kept as archive.lock.unreadable")) << said.toStdString();
            EXPECT_FALSE(QFileInfo::exists(path));  // the fresh lock, released
            QFile::remove(path + ".unreadable");
        } else {
            // The name holds a file of ours alone now.
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &ours), 0);
            EXPECT_EQ(ours.st_nlink, 1u);
            EXPECT_NE(ours.st_ino, theirs.st_ino);
        }
    }
}

// Set-aside names never run out silently: once every name a kept copy may take is taken, the line
// says which folder to clear, once; saving goes on as soon as one is free.
TEST_F(SavedHistory, WhenEveryNameForAKeptCopyIsTakenTheFolderToClearIsNamedOnce) {
    const QString index = inFolder("index.json");
    for (int n = 1; n <= platform::maxAsideNames; ++n)
        ASSERT_TRUE(writeFileBytes(index + ".unreadable" + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)), "kept"));
    ASSERT_TRUE(QFile::remove(index));
    ASSERT_TRUE(QDir().mkdir(index));
    Archive archive(timelineFile);
    const QStringList said = twoFailingSaves(archive);
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].contains("index.json in " + folder + " cannot be moved aside")) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains("index.json.unreadable-1000 is taken; clear them from " + folder)) << said[0].toStdString();
    EXPECT_EQ(archive.saveFailure(), HistorySaveFailure::namesTaken);

    ASSERT_TRUE(QFile::remove(index + ".unreadable-7"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(archive.save());
    const QString after = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(after.contains("kept as index.json.unreadable-7")) << after.toStdString();
    EXPECT_TRUE(QFileInfo(index).isFile());
    EXPECT_EQ(minuteStarts(dayFile("minutes")).size(), 5u);
}

}  // namespace
