// The history archive on disk: staging by UTC day, saving with its error flags, damaged and stale
// files, write failures through the writer seam, the lock between running copies, and range
// queries with their coverage and storage flag.

#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Archive = TimelineHistoryArchive;
constexpr int64_t kDay = 20000;  // 2024-10-04 UTC

QDateTime dayAt(int64_t day, int hour = 0, int minute = 0, int second = 0) {
    return HistoryTime::fromMSecs(((day * 86400) + hour * 3600 + minute * 60 + second) * 1000);
}

MinuteBucket minute(QDateTime start, double cpu = 10) {
    return MinuteBucket(std::move(start), cpu, cpu + 10, MemoryPressureLevel::normal, 0.5, 40);
}

LagEvent event(QDateTime t, double cpu = 95) {
    return LagEvent(std::move(t), LagEventKind::cpuSpike, 1, cpu, MemoryPressureLevel::normal, 0, 0, 30, {}, cpu);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Real files, with failures on demand, and what the file system would say about them.
class FlakyWriter final : public HistoryFileWriter {
public:
    std::function<bool(const QString&)> failWrite = [](const QString&) { return false; };
    std::function<bool(const QString&)> failRename = [](const QString&) { return false; };
    bool failMakeDirectory = false;
    bool pretendMakeDirectory = false;  // says the folder was made, makes nothing
    platform::WriteFailure diagnosis = platform::WriteFailure::other;

    bool makeDirectory(const QString& path) override {
        if (pretendMakeDirectory) return true;
        return !failMakeDirectory && real_->makeDirectory(path);
    }
    bool write(const QString& path, const QByteArray& bytes) override {
        return !failWrite(path) && real_->write(path, bytes);
    }
    bool rename(const QString& from, const QString& to) override { return !failRename(from) && real_->rename(from, to); }
    platform::WriteCause diagnose(int, const QString&, const QString&, int64_t) override { return {diagnosis, {}}; }
    void heal() {
        failWrite = failRename = [](const QString&) { return false; };
        failMakeDirectory = pretendMakeDirectory = false;
    }

private:
    std::shared_ptr<HistoryFileWriter> real_ = atomicFileWriter();
};

// What the archive says on stderr meanwhile.
class StderrLines {
public:
    StderrLines() { testing::internal::CaptureStderr(); }
    QStringList take() { return QString::fromStdString(testing::internal::GetCapturedStderr()).split(u'\n', Qt::SkipEmptyParts); }
};

class HistoryArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString timelineFile = temp.filePath("Vantorix/lag_timeline.json");
    QString folder = temp.filePath("Vantorix/lag_timeline.history");

    std::unique_ptr<Archive> open(std::shared_ptr<HistoryFileWriter> writer = atomicFileWriter()) {
        return std::make_unique<Archive>(timelineFile, std::move(writer));
    }
    QString file(int64_t day, const char* kind) const { return folder + QStringLiteral("/%1.%2.json").arg(day).arg(kind); }
    QString index() const { return folder + "/index.json"; }
    QJsonObject manifest() const { return QJsonDocument::fromJson(readAll(index())).object(); }

    // A full day of minutes at cpu = minute of the day % 100, saved and closed.
    void saveFullDays(std::initializer_list<int64_t> days) {
        auto archive = open();
        for (int64_t day : days)
            for (int m = 0; m < 1440; ++m) archive->stage(minute(dayAt(day, 0, m), m % 100));
        ASSERT_TRUE(archive->save());
    }

    // The day before kDay saved whole, asked as part of two days (the hour step) the day after.
    struct SummarizedDay {
        TimelineRangeSelection range;
        QDateTime now;
        QString summary;
        QString minutes;
    };
    SummarizedDay saveSummarizedDay() {
        saveFullDays({kDay - 1});
        return {customDays(kDay - 1, kDay), dayAt(kDay + 1), file(kDay - 1, "summary"), file(kDay - 1, "minutes")};
    }

    static TimelineRangeSelection customDays(int64_t first, int64_t last) {
        return TimelineRangeSelection{TimelineRangePreset::custom, dayAt(first, 12), dayAt(last, 12)};
    }
};

const QTimeZone utcZone = QTimeZone::utc();

TEST_F(HistoryArchiveTest, SaveThenQueryAcrossAUtcDayBoundary) {
    auto archive = open();
    EXPECT_FALSE(archive->hasError());  // no folder yet is no error
    for (int m : {58, 59}) archive->stage(minute(dayAt(kDay - 1, 23, m)));
    for (int m : {0, 1}) archive->stage(minute(dayAt(kDay, 0, m)));
    archive->stage(event(dayAt(kDay - 1, 23, 59, 30)));
    EXPECT_TRUE(archive->isDirty());
    EXPECT_EQ(archive->pending().size(), 2u);
    ASSERT_TRUE(archive->save());
    EXPECT_FALSE(archive->isDirty());
    EXPECT_EQ(archive->committed(), (std::set<QString>{"19999", "20000"}));

    for (const char* kind : {"minutes", "events", "summary"}) {
        EXPECT_TRUE(QFile::exists(file(kDay - 1, kind))) << kind;
        EXPECT_TRUE(QFile::exists(file(kDay, kind))) << kind;
    }
    EXPECT_EQ(manifest().value("partitions").toArray(), (QJsonArray{"19999", "20000"}));
    EXPECT_EQ(manifest().value("version").toInt(), 1);
    EXPECT_EQ(manifest().value("firstRecordedAt").toDouble(), HistoryTime::seconds(dayAt(kDay - 1, 23, 58)));

    // A fresh archive on the same folder answers the same.
    archive.reset();
    auto reopened = open();
    EXPECT_EQ(reopened->committed(), (std::set<QString>{"19999", "20000"}));
    EXPECT_EQ(reopened->firstRecordedAt(), dayAt(kDay - 1, 23, 58));
    const TimelineSnapshot snapshot = reopened->query(TimelineRangeSelection{}, dayAt(kDay, 0, 5), utcZone);
    EXPECT_EQ(snapshot.resolution, TimelineResolution::minute);
    ASSERT_EQ(snapshot.buckets.size(), 4u);
    EXPECT_EQ(snapshot.buckets[0].start, dayAt(kDay - 1, 23, 58));
    EXPECT_EQ(snapshot.buckets[3].end, dayAt(kDay, 0, 2));
    ASSERT_EQ(snapshot.events.size(), 1u);
    EXPECT_EQ(snapshot.coverage, (std::vector<DateInterval>{DateInterval(dayAt(kDay - 1, 23, 58), dayAt(kDay, 0, 2))}));
    EXPECT_EQ(snapshot.coveredSeconds, 240);
    EXPECT_FALSE(snapshot.storageError);
}

TEST_F(HistoryArchiveTest, StagedDataWinsOverStoredAndFilesAreMergedNotOverwritten) {
    {
        auto archive = open();
        archive->stage(minute(dayAt(kDay, 10), 1));
        archive->stage(minute(dayAt(kDay, 10), 2));  // the later of two staged wins
        archive->stage(minute(dayAt(kDay, 11), 3));
        archive->stage(event(dayAt(kDay, 10, 30), 90));
        ASSERT_TRUE(archive->save());
        const auto minutes = Archive::decodeMinutes(readAll(file(kDay, "minutes")));
        ASSERT_EQ(minutes->size(), 2u);
        EXPECT_EQ((*minutes)[0].cpuAvg, 2);
    }
    // An index that lists no day: the files on disk are still merged, never replaced.
    writeAll(index(), R"({"version":1,"partitions":[]})");
    auto archive = open();
    EXPECT_TRUE(archive->committed().empty());
    archive->stage(minute(dayAt(kDay, 11), 4));
    archive->stage(minute(dayAt(kDay, 12), 5));
    ASSERT_TRUE(archive->save());
    const auto minutes = Archive::decodeMinutes(readAll(file(kDay, "minutes")));
    ASSERT_EQ(minutes->size(), 3u);
    EXPECT_EQ((*minutes)[1].cpuAvg, 4);
    EXPECT_EQ(Archive::decodeEvents(readAll(file(kDay, "events")))->size(), 1u);
}

TEST_F(HistoryArchiveTest, FirstRecordedTimeOnlyMovesEarlier) {
    auto archive = open();
    archive->stage(minute(HistoryTime::fromMSecs(1000 * 1000)));
    archive->stage(minute(HistoryTime::fromMSecs(500 * 1000)));
    archive->stage(minute(HistoryTime::fromMSecs(2000 * 1000)));
    EXPECT_EQ(archive->firstRecordedAt(), HistoryTime::fromMSecs(500 * 1000));
}

TEST_F(HistoryArchiveTest, RecordsNoFileCouldHoldAreDroppedAndCounted) {
    auto archive = open();
    archive->stage(minute(HistoryTime::fromMSecs(int64_t{-3000000000} * 1000)));  // the year 1874
    archive->stage(MinuteBucket(dayAt(kDay), std::nan(""), 1, MemoryPressureLevel::normal, 0, 0));
    archive->stage(event(HistoryTime::fromMSecs(int64_t{400000000000} * 1000)));  // the year 14645
    EXPECT_EQ(archive->droppedRecords(), 3);
    EXPECT_FALSE(archive->isDirty());
    EXPECT_FALSE(archive->firstRecordedAt());
}

// A day written before whose minutes or events file is gone, a link leading nowhere or a link loop
// has lost what that file held. The next save writes the day afresh rather than failing every save
// from then on, keeps a link aside, names the file once on stderr, and the timeline says files
// went missing instead of saying they were kept.
TEST_F(HistoryArchiveTest, ADayWhoseFileIsGoneIsWrittenAfresh) {
    const QString nowhere = temp.filePath("nowhere/target.json");
    const auto link = [](const QString& target, const QString& path) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    };
    struct Case {
        const char* what;
        const char* kind;
        std::function<void(const QString&)> breakIt;
        const char* said;
        std::optional<QString> keptAs;  // the tail the link is kept under
    };
    const std::vector<Case> cases{
        {"minutes removed", "minutes", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, "is missing", std::nullopt},
        {"events removed", "events", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, "is missing", std::nullopt},
        {"minutes a link to nothing", "minutes",
         [&](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             link(nowhere, p);
         },
         "is a link leading nowhere", ".unreadable"},
        {"events a link to itself", "events",
         [&](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             link(p, p);
         },
         "is a link loop", ".unreadable"},
        {"minutes a loop of two links, an earlier link kept", "minutes",
         [&](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             link(p + ".other", p);
             link(p, p + ".other");
             link(nowhere, p + ".unreadable");
         },
         "is a link loop", ".unreadable-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        {
            auto archive = open();
            for (int m = 0; m < 1440; ++m) archive->stage(minute(dayAt(kDay, 0, m), m % 100));
            archive->stage(event(dayAt(kDay, 3)));
            ASSERT_TRUE(archive->save());
        }
        const QString broken = file(kDay, c.kind);
        QString target;
        c.breakIt(broken);
        if (c.keptAs) target = QFileInfo(broken).symLinkTarget();

        auto archive = open();
        EXPECT_EQ(archive->committed().count("20000"), 1u);
        const TimelineSnapshot before = archive->query(customDays(kDay, kDay), dayAt(kDay + 2), utcZone);
        EXPECT_TRUE(before.storageError);
        EXPECT_TRUE(before.lostFiles);
        EXPECT_EQ(storageErrorText(before), LocalizedText::key(QStringLiteral("部分历史记录文件已丢失，其中的记录无法恢复。")));

        StderrLines err;
        archive->stage(minute(dayAt(kDay, 5), 77));
        archive->stage(event(dayAt(kDay, 6)));
        EXPECT_TRUE(archive->save());
        EXPECT_FALSE(archive->hasError());
        EXPECT_FALSE(archive->isDirty());
        archive->stage(minute(dayAt(kDay, 5, 1), 78));
        EXPECT_TRUE(archive->save());
        const QStringList said = err.take();
        ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("20000.%1.json in %2 %3").arg(c.kind, folder, c.said))) << said[0].toStdString();

        // The broken file holds only what came after; the other one keeps all it held.
        const auto minutes = Archive::decodeMinutes(readAll(file(kDay, "minutes")));
        const auto events = Archive::decodeEvents(readAll(file(kDay, "events")));
        ASSERT_TRUE(minutes && events);
        EXPECT_EQ(minutes->size(), c.kind == QLatin1String("minutes") ? 2u : 1440u);
        EXPECT_EQ(events->size(), c.kind == QLatin1String("events") ? 1u : 2u);
        EXPECT_TRUE(Archive::decodeSummary(readAll(file(kDay, "summary"))));
        EXPECT_EQ(manifest().value("partitions").toArray(), QJsonArray{"20000"});
        if (c.keptAs) {
            const QFileInfo kept(broken + *c.keptAs);
            EXPECT_TRUE(kept.isSymLink());
            EXPECT_EQ(kept.symLinkTarget(), target);
        }
        EXPECT_FALSE(QFileInfo::exists(nowhere));

        // The words stay for this run; after it, only a kept link still tells.
        EXPECT_TRUE(archive->query(customDays(kDay, kDay), dayAt(kDay + 2), utcZone).lostFiles);
        EXPECT_FALSE(archive->query(customDays(kDay + 1, kDay + 1), dayAt(kDay + 2), utcZone).storageError);
        archive = open();
        const TimelineSnapshot restarted = archive->query(customDays(kDay, kDay), dayAt(kDay + 2), utcZone);
        EXPECT_EQ(restarted.storageError, c.keptAs.has_value());
        EXPECT_EQ(restarted.lostFiles, c.keptAs.has_value());
    }
}

// A link in place of one of our files is never followed, to create a file or to write one: the
// link is kept aside, named once, and the file written afresh in its place. What it leads to stays
// as it was.
TEST_F(HistoryArchiveTest, LinksInPlaceOfOurFiles) {
    saveFullDays({kDay});
    const QString elsewhere = temp.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::remove(index()));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + "/index.json").constData(), QFile::encodeName(index()).constData()), 0);
    ASSERT_TRUE(QFile::rename(file(kDay, "summary"), elsewhere + "/summary.json"));
    const QByteArray summaryElsewhere = readAll(elsewhere + "/summary.json");
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + "/summary.json").constData(),
                        QFile::encodeName(file(kDay, "summary")).constData()),
              0);

    auto archive = open();
    archive->stage(minute(dayAt(kDay + 1, 1)));
    archive->stage(minute(dayAt(kDay, 1), 55));
    StderrLines err;
    EXPECT_TRUE(archive->save());
    const QStringList said = err.take();
    ASSERT_EQ(said.size(), 2) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].contains("20000.summary.json in " + folder +
                                 " is a symbolic link; the link is kept as 20000.summary.json.unreadable"))
        << said[0].toStdString();
    EXPECT_TRUE(said[1].contains("index.json in " + folder + " is a link leading nowhere; the link is kept as index.json.unreadable"))
        << said[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere + "/index.json"));
    EXPECT_TRUE(QFileInfo(index() + ".unreadable").isSymLink());
    EXPECT_FALSE(QFileInfo(index()).isSymLink());
    EXPECT_EQ(manifest().value("partitions").toArray(), (QJsonArray{"20000", "20001"}));
    EXPECT_FALSE(QFileInfo(file(kDay, "summary")).isSymLink());
    EXPECT_EQ(readAll(elsewhere + "/summary.json"), summaryElsewhere);
    const auto summary = Archive::decodeSummary(readAll(file(kDay, "summary")));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->source->checksum, Archive::contentChecksum(readAll(file(kDay, "minutes"))));
}

TEST_F(HistoryArchiveTest, AnUnreadableDayFileIsKeptAsideAndTheDaySavedAfresh) {
    saveFullDays({kDay});
    const QByteArray corrupt = "[{\"start\":1728000000,\"cpuAvg\":";
    writeAll(file(kDay, "minutes"), corrupt);

    auto archive = open();
    archive->stage(minute(dayAt(kDay, 7), 42));
    // Before the save the day is flagged and its staged minute is still shown.
    const TimelineSnapshot before = archive->query(customDays(kDay, kDay), dayAt(kDay + 2), utcZone);
    EXPECT_TRUE(before.storageError);
    ASSERT_EQ(before.buckets.size(), 1u);
    EXPECT_EQ(before.buckets[0].cpuAvg, 42);

    EXPECT_TRUE(archive->save());
    EXPECT_EQ(readAll(file(kDay, "minutes") + ".unreadable"), corrupt);
    const auto minutes = Archive::decodeMinutes(readAll(file(kDay, "minutes")));
    ASSERT_TRUE(minutes);
    EXPECT_EQ(minutes->size(), 1u);

    // While the kept file is there, queries over that day say storage failed; others do not.
    archive = open();
    const TimelineSnapshot after = archive->query(customDays(kDay, kDay), dayAt(kDay + 2), utcZone);
    EXPECT_TRUE(after.storageError);
    EXPECT_EQ(after.buckets.size(), 1u);
    EXPECT_FALSE(archive->query(customDays(kDay + 1, kDay + 1), dayAt(kDay + 2), utcZone).storageError);

    // A second bad file of the same day gets a name of its own.
    writeAll(file(kDay, "minutes"), "garbage");
    archive->stage(minute(dayAt(kDay, 8)));
    EXPECT_TRUE(archive->save());
    EXPECT_EQ(readAll(file(kDay, "minutes") + ".unreadable-2"), "garbage");
    EXPECT_EQ(readAll(file(kDay, "minutes") + ".unreadable"), corrupt);
}

TEST_F(HistoryArchiveTest, IndexProblemsAtCreation) {
    struct Case {
        const char* name;
        QByteArray index;
        bool hasError;
        std::set<QString> committed;
    };
    const std::vector<Case> table{
        {"valid", R"({"version":1,"partitions":["20000"]})", false, {"20000"}},
        {"no partitions: the folder decides", R"({"version":1})", false, {"20000"}},
        {"not JSON: the folder decides", "{", true, {"20000"}},
        {"bad entries dropped", R"({"version":1,"partitions":["20000","abc","+5","05","1e3"]})", true, {"20000"}},
        {"older version", R"({"version":0,"partitions":["20000"]})", true, {}},
        {"newer version", R"({"version":2,"partitions":["20000"]})", true, {}},
    };
    saveFullDays({kDay});
    for (const Case& c : table) {
        writeAll(index(), c.index);
        auto archive = open();
        EXPECT_EQ(archive->hasError(), c.hasError) << c.name;
        EXPECT_EQ(archive->committed(), c.committed) << c.name;
    }
}

TEST_F(HistoryArchiveTest, ASaveWithNothingStagedRewritesTheIndexAndClearsTheError) {
    saveFullDays({kDay});
    writeAll(index(), "not json");
    auto archive = open();
    EXPECT_TRUE(archive->hasError());
    EXPECT_TRUE(archive->save());
    EXPECT_FALSE(archive->hasError());
    EXPECT_EQ(manifest().value("partitions").toArray(), (QJsonArray{"20000"}));

    writeAll(index(), R"({"version":0})");
    archive = open();
    EXPECT_TRUE(archive->save());
    EXPECT_EQ(manifest().value("version").toInt(), 1);
    EXPECT_EQ(manifest().value("partitions").toArray(), QJsonArray());
}

TEST_F(HistoryArchiveTest, AnotherVersionsArchiveIsNeverRewritten) {
    saveFullDays({kDay});
    const QByteArray newer = R"({"version":2,"partitions":["20000"],"shards":4})";
    writeAll(index(), newer);
    const QByteArray minutesBefore = readAll(file(kDay, "minutes"));
    auto archive = open();
    EXPECT_TRUE(archive->isReadOnly());
    archive->stage(minute(dayAt(kDay, 3)));
    EXPECT_FALSE(archive->save());
    EXPECT_TRUE(archive->hasError());
    EXPECT_EQ(readAll(index()), newer);
    EXPECT_EQ(readAll(file(kDay, "minutes")), minutesBefore);
    EXPECT_TRUE(archive->query(TimelineRangeSelection{}, dayAt(kDay, 12), utcZone).storageError);
}

TEST_F(HistoryArchiveTest, NoFolderIsAStorageError) {
    Archive archive(std::nullopt);
    EXPECT_TRUE(archive.hasError());
    archive.stage(minute(dayAt(kDay, 1)));
    EXPECT_FALSE(archive.save());
    EXPECT_TRUE(archive.isDirty());
    const TimelineSnapshot snapshot = archive.query(TimelineRangeSelection{}, dayAt(kDay, 12), utcZone);
    EXPECT_TRUE(snapshot.storageError);
    EXPECT_EQ(snapshot.buckets.size(), 1u);  // staged data still answers

    auto writer = std::make_shared<FlakyWriter>();
    writer->failMakeDirectory = true;
    auto blocked = open(writer);
    blocked->stage(minute(dayAt(kDay, 1)));
    EXPECT_FALSE(blocked->save());
    EXPECT_TRUE(blocked->hasError());
    EXPECT_EQ(blocked->pending().size(), 1u);
}

TEST_F(HistoryArchiveTest, WriteFailuresKeepTheDayStagedAndTheOldFiles) {
    saveFullDays({kDay});
    const QByteArray summaryBefore = readAll(file(kDay, "summary"));
    auto writer = std::make_shared<FlakyWriter>();
    writer->failWrite = [](const QString& path) { return path.endsWith("20000.events.json"); };
    auto archive = open(writer);
    archive->stage(minute(dayAt(kDay, 0, 3), 99));
    archive->stage(minute(dayAt(kDay + 1, 0, 3), 99));
    EXPECT_FALSE(archive->save());
    EXPECT_TRUE(archive->hasError());
    EXPECT_EQ(archive->pending().size(), 1u);
    // Written before the failure: new; after it: old.
    EXPECT_EQ((*Archive::decodeMinutes(readAll(file(kDay, "minutes"))))[3].cpuAvg, 99);
    EXPECT_EQ(readAll(file(kDay, "summary")), summaryBefore);
    EXPECT_TRUE(QFile::exists(file(kDay + 1, "summary")));

    // Once writes work again the retry saves the day and clears the flag.
    writer->failWrite = [](const QString&) { return false; };
    EXPECT_TRUE(archive->save());
    EXPECT_FALSE(archive->hasError());

    writer->failWrite = [](const QString& path) { return path.endsWith("index.json"); };
    archive->stage(minute(dayAt(kDay + 2, 3)));
    EXPECT_FALSE(archive->save());
    EXPECT_TRUE(archive->hasError());
    EXPECT_EQ(archive->committed().count("20002"), 1u);  // the day itself was written
}

// A save that cannot write says why, once, on stderr and in every answer, until saving works again.
TEST_F(HistoryArchiveTest, StorageFailuresAreNamedOnceAndClearWhenSavingWorksAgain) {
    using WF = platform::WriteFailure;
    struct Case {
        const char* what;
        std::function<void(FlakyWriter&)> breakIt;
        WF diagnosis;
        HistorySaveFailure named;
        const char* said;
        const char* shown;
    };
    const std::vector<Case> cases{
        {"a full disk stops a day's file", [](FlakyWriter& w) { w.failWrite = [](const QString& p) { return p.endsWith("minutes.json"); }; },
         WF::noSpace, HistorySaveFailure::noSpace, "no space left", "磁盘已满，卡顿历史暂存在内存中，腾出空间后会自动保存。"},
        {"a read-only disk stops the folder", [](FlakyWriter& w) { w.failMakeDirectory = true; }, WF::readOnly,
         HistorySaveFailure::readOnly, "read-only", "历史记录所在的磁盘为只读，卡顿历史暂存在内存中，可写入后会自动保存。"},
        {"no permission for the index", [](FlakyWriter& w) { w.failWrite = [](const QString& p) { return p.endsWith("index.json"); }; },
         WF::permission, HistorySaveFailure::permission, "no permission",
         "没有写入历史记录文件夹的权限，卡顿历史暂存在内存中，获得权限后会自动保存。"},
        {"the lock file cannot be made", [](FlakyWriter& w) { w.pretendMakeDirectory = true; }, WF::readOnly,
         HistorySaveFailure::readOnly, "read-only", "历史记录所在的磁盘为只读，卡顿历史暂存在内存中，可写入后会自动保存。"},
        {"anything else", [](FlakyWriter& w) { w.failWrite = [](const QString&) { return true; }; }, WF::other,
         HistorySaveFailure::other, "cannot be written", "卡顿历史暂时无法保存，已暂存在内存中，会自动重试。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        auto writer = std::make_shared<FlakyWriter>();
        c.breakIt(*writer);
        writer->diagnosis = c.diagnosis;
        auto archive = open(writer);
        archive->stage(minute(dayAt(kDay, 1)));
        StderrLines err;
        EXPECT_FALSE(archive->save());
        archive->stage(minute(dayAt(kDay, 2)));
        EXPECT_FALSE(archive->save());
        const QStringList said = err.take();
        ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
        EXPECT_TRUE(said[0].contains(QLatin1String(c.said))) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(folder)) << said[0].toStdString();
        EXPECT_EQ(archive->saveFailure(), c.named);
        const TimelineSnapshot failing = archive->query(TimelineRangeSelection{}, dayAt(kDay, 12), utcZone);
        EXPECT_TRUE(failing.storageError);
        EXPECT_EQ(failing.saveFailure, c.named);
        EXPECT_EQ(storageErrorText(failing), LocalizedText::key(QString::fromUtf8(c.shown)));
        EXPECT_EQ(failing.buckets.size(), 2u);  // what could not be saved still answers

        writer->heal();
        StderrLines quiet;
        EXPECT_TRUE(archive->save());
        EXPECT_TRUE(quiet.take().isEmpty());
        EXPECT_FALSE(archive->saveFailure());
        EXPECT_FALSE(archive->hasError());
        const TimelineSnapshot working = archive->query(TimelineRangeSelection{}, dayAt(kDay, 12), utcZone);
        EXPECT_FALSE(working.storageError);
        EXPECT_FALSE(working.saveFailure);
        EXPECT_EQ(Archive::decodeMinutes(readAll(file(kDay, "minutes")))->size(), 2u);
    }
}

TEST_F(HistoryArchiveTest, OnlyOneRunningCopyWritesAndTheOtherSaysSo) {
    auto first = open();
    first->stage(minute(dayAt(kDay, 1)));
    ASSERT_TRUE(first->save());
    auto second = open();
    StderrLines err;
    for (int m : {2, 3}) {
        second->stage(minute(dayAt(kDay, m)));
        EXPECT_FALSE(second->save());
    }
    const QStringList said = err.take();
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("another running copy"));
    EXPECT_EQ(second->saveFailure(), HistorySaveFailure::anotherCopy);
    EXPECT_EQ(second->query(TimelineRangeSelection{}, dayAt(kDay, 12), utcZone).saveFailure,
              HistorySaveFailure::anotherCopy);
    first.reset();
    EXPECT_TRUE(second->save());
    EXPECT_FALSE(second->saveFailure());
    EXPECT_EQ(Archive::decodeMinutes(readAll(file(kDay, "minutes")))->size(), 3u);
}

// The lock ends with the copy that held it: a lock file no running copy holds (left by a copy that
// was killed, or cut short when the disk filled) is taken at once, whatever it holds.
TEST_F(HistoryArchiveTest, ALockFileNoCopyHoldsIsTakenAtOnce) {
    saveFullDays({kDay});
    const QString lock = folder + "/archive.lock";
    for (const QByteArray& left : {QByteArray(), QByteArray("4242\nvantorix\nhost\n")}) {
        writeAll(lock, left);
        auto archive = open();
        archive->stage(minute(dayAt(kDay, 1)));
        EXPECT_TRUE(archive->save());
        EXPECT_FALSE(archive->saveFailure());
    }
}

// A day file kept aside as unreadable leaves its day without that file; a later run must still be
// able to write the day afresh, whether the fresh write or setting aside the day's other file failed.
TEST_F(HistoryArchiveTest, ADaySetAsideIsSavedAgainAfterARestart) {
    struct Case {
        const char* what;
        std::vector<const char*> damaged;
        std::function<void(FlakyWriter&)> breakIt;
    };
    const std::vector<Case> cases{
        {"the fresh minutes file could not be written", {"minutes"},
         [](FlakyWriter& w) { w.failWrite = [](const QString& p) { return p.endsWith("20000.minutes.json"); }; }},
        {"the events file could not be set aside", {"minutes", "events"},
         [](FlakyWriter& w) { w.failRename = [](const QString& p) { return p.endsWith("20000.events.json"); }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        saveFullDays({kDay});
        for (const char* kind : c.damaged) writeAll(file(kDay, kind), "garbage");
        {
            auto writer = std::make_shared<FlakyWriter>();
            c.breakIt(*writer);
            auto archive = open(writer);
            archive->stage(minute(dayAt(kDay, 0, 30), 77));
            EXPECT_FALSE(archive->save());
        }
        EXPECT_FALSE(QFile::exists(file(kDay, "minutes")));
        EXPECT_EQ(readAll(file(kDay, "minutes") + ".unreadable"), "garbage");

        auto archive = open();
        EXPECT_TRUE(archive->committed().count("20000"));
        archive->stage(minute(dayAt(kDay, 0, 31), 78));
        ASSERT_TRUE(archive->save());
        const auto minutes = Archive::decodeMinutes(readAll(file(kDay, "minutes")));
        ASSERT_TRUE(minutes);
        ASSERT_EQ(minutes->size(), 1u);
        EXPECT_EQ((*minutes)[0].cpuAvg, 78);
        EXPECT_TRUE(Archive::decodeEvents(readAll(file(kDay, "events"))));
        for (const char* kind : c.damaged) EXPECT_EQ(readAll(file(kDay, kind) + ".unreadable"), "garbage") << kind;
    }
}

// What an atomic write leaves when the process dies before renaming it into place carries a
// staging name of ours, and is removed at the next start once a minute old, by the copy that holds
// the folder. Every other name stays: a person's copies, and what older versions left under names a
// person could as well have chosen.
TEST_F(HistoryArchiveTest, OnlyOurInterruptedSavesAreRemovedWhenTheArchiveOpens) {
    saveFullDays({kDay});
    EXPECT_EQ(platform::stagingName("index.json", "GHSWUZ"), ".index.json.vantorix-saving-GHSWUZ");
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-120);
    const QStringList removed{".index.json.vantorix-saving-GHSWUZ", ".20000.minutes.json.vantorix-saving-DkQapd.x1Y2z3",
                              ".-3.events.json.vantorix-saving-a1B2c3", ".20000.summary.json.vantorix-saving-ZZZZZZ",
                              ".legacy-migration.sha256.vantorix-saving-q9W8e7", ".rollup-19968.bin.vantorix-saving-R0ll0p"};
    const QStringList kept{"index.json.backup",
                           "20000.minutes.json.broken",
                           "20000.events.json.before",
                           "index.json.GHSWUZ",
                           "20000.minutes.json.DkQapd",
                           "legacy-migration.sha256.q9W8e7",
                           "notes.txt.ABCDEF",
                           "20000.minutes.json.unreadable",
                           ".notes.txt.vantorix-saving-ABCDEF",
                           ".index.json.vantorix-saving-ABCDE",
                           "index.json.vantorix-saving-ABCDEF",
                           ".abc.minutes.json.vantorix-saving-ABCDEF",
                           ".rollup.bin.vantorix-saving-ABCDEF",
                           // A line break ends no name of ours.
                           ".index.json.vantorix-saving-NOTES1\n",
                           ".20000.minutes.json.vantorix-saving-DkQapd.x1Y2z3\n"};
    for (const QString& name : removed + kept) {
        writeAll(folder + u'/' + name, "partial");
        setModified(folder + u'/' + name, old);
    }
    writeAll(folder + "/.20000.events.json.vantorix-saving-Young1", "partial");  // written moments ago
    // A link is never one of our saves, whatever its name and however old what it leads to.
    const QString linked = folder + "/.index.json.vantorix-saving-Linked";
    ASSERT_TRUE(QFile::link(folder + "/index.json.backup", linked));
    const QString beside = temp.filePath("Vantorix/.index.json.vantorix-saving-GHSWUZ");  // not the history folder
    writeAll(beside, "partial");
    setModified(beside, old);

    // Another copy holds the folder: its files are not touched.
    {
        QLockFile holder(folder + "/archive.lock");
        ASSERT_TRUE(holder.tryLock(0));
        auto other = open();
        for (const QString& name : removed) EXPECT_TRUE(QFile::exists(folder + u'/' + name)) << name.toStdString();
    }
    auto archive = open();
    for (const QString& name : removed) EXPECT_FALSE(QFile::exists(folder + u'/' + name)) << name.toStdString();
    for (const QString& name : kept) EXPECT_EQ(readAll(folder + u'/' + name), "partial") << name.toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/.20000.events.json.vantorix-saving-Young1"));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFile::exists(beside));
    EXPECT_EQ(archive->committed(), (std::set<QString>{"20000"}));

    // A save that completes leaves no staging name behind.
    archive->stage(minute(dayAt(kDay, 9)));
    ASSERT_TRUE(archive->save());
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(Archive::isInterruptedSave(name) && !name.endsWith("Young1") && !name.endsWith("Linked"))
            << name.toStdString();
}

// A pipe where a day file should be would block a read for good: it is damage, like any other.
TEST_F(HistoryArchiveTest, APipeInADayFilesPlaceIsDamageNotAHang) {
    saveFullDays({kDay});
    ASSERT_TRUE(QFile::remove(file(kDay, "minutes")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(kDay, "minutes")).constData(), 0600), 0);
    auto archive = open();
    const TimelineSnapshot snapshot = archive->query(customDays(kDay, kDay), dayAt(kDay + 1), utcZone);
    EXPECT_TRUE(snapshot.storageError);
}

TEST_F(HistoryArchiveTest, EmptyArchiveAndInvalidRanges) {
    auto archive = open();
    const TimelineSnapshot empty = archive->query(TimelineRangeSelection{TimelineRangePreset::days7, {}, {}},
                                                  dayAt(kDay, 12), utcZone);
    EXPECT_EQ(empty.interval, DateInterval(dayAt(kDay - 7, 12), dayAt(kDay, 12)));
    EXPECT_EQ(empty.resolution, TimelineResolution::hour);
    EXPECT_TRUE(empty.buckets.empty());
    EXPECT_TRUE(empty.events.empty());
    EXPECT_TRUE(empty.coverage.empty());
    EXPECT_EQ(empty.coveredSeconds, 0);
    EXPECT_FALSE(empty.storageError);
    EXPECT_FALSE(empty.firstRecordedAt);

    archive->markLegacyReadError();
    const TimelineSnapshot fallback = archive->query(customDays(kDay + 1, kDay), dayAt(kDay, 12), utcZone);
    EXPECT_EQ(fallback.interval, DateInterval(dayAt(kDay - 1, 12), dayAt(kDay, 12)));
    EXPECT_EQ(fallback.resolution, TimelineResolution::minute);
    EXPECT_TRUE(fallback.storageError);
}

TEST_F(HistoryArchiveTest, TwentyFourHoursComeFromMinutesWithHalfOpenBounds) {
    saveFullDays({kDay - 1, kDay});
    // The day ending exactly at the range's start is never read: its damage goes unnoticed.
    auto writer = open();
    writer->stage(minute(dayAt(kDay - 2, 5)));
    ASSERT_TRUE(writer->save());
    writer.reset();
    writeAll(file(kDay - 2, "minutes"), "broken");

    auto archive = open();
    const TimelineSnapshot day = archive->query(TimelineRangeSelection{}, dayAt(kDay, 0), utcZone);
    EXPECT_FALSE(day.storageError);
    ASSERT_EQ(day.buckets.size(), 1440u);
    EXPECT_EQ(day.buckets.front().start, dayAt(kDay - 1));  // at the start: in
    EXPECT_EQ(day.buckets.back().start, dayAt(kDay - 1, 23, 59));  // at the end (00:00): out
    EXPECT_EQ(day.coveredSeconds, 86400);

    const TimelineSnapshot shifted = archive->query(TimelineRangeSelection{}, dayAt(kDay, 6, 30), utcZone);
    EXPECT_EQ(shifted.buckets.front().start, dayAt(kDay - 1, 6, 30));
    EXPECT_EQ(shifted.buckets.size(), 1440u);
}

TEST_F(HistoryArchiveTest, WholeDaysComeFromCurrentSummaries) {
    saveFullDays({kDay - 2, kDay - 1, kDay});
    // Mark the middle day's summary so its use shows.
    const auto mark = [this](int64_t day, double cpuMax) {
        auto summary = *Archive::decodeSummary(readAll(file(day, "summary")));
        for (auto& hour : summary.hours) hour.cpuMax = cpuMax;
        const QDateTime time = QFileInfo(file(day, "summary")).lastModified();
        writeAll(file(day, "summary"), *Archive::encodeSummary(summary));
        setModified(file(day, "summary"), time);
    };
    mark(kDay - 1, 555);

    auto archive = open();
    const auto range = TimelineRangeSelection{TimelineRangePreset::custom, dayAt(kDay - 2, 1), dayAt(kDay, 1)};
    const TimelineSnapshot snapshot = archive->query(range, dayAt(kDay, 12), utcZone);
    EXPECT_EQ(snapshot.resolution, TimelineResolution::hour);
    ASSERT_EQ(snapshot.buckets.size(), 24u * 2 + 12);
    EXPECT_EQ(snapshot.buckets[24].cpuMax, 555);   // whole day: summary
    EXPECT_NE(snapshot.buckets[0].cpuMax, 555);
    EXPECT_EQ(snapshot.buckets.back().end, dayAt(kDay, 12));  // today: minutes up to now
    EXPECT_EQ(snapshot.coveredSeconds, 86400 * 2.5);
    EXPECT_EQ(snapshot.coverage.back().end, dayAt(kDay, 12));  // clipped at the range's end

    // A staged minute sends its day back to the minutes.
    archive->stage(minute(dayAt(kDay - 1, 3), 1));
    EXPECT_NE(archive->query(range, dayAt(kDay, 12), utcZone).buckets[24].cpuMax, 555);
}

TEST_F(HistoryArchiveTest, StaleOrBrokenSummariesGiveWayToMinutes) {
    const SummarizedDay day = saveSummarizedDay();
    const TimelineRangeSelection& range = day.range;
    const QDateTime& now = day.now;
    const QString& summary = day.summary;
    const QString& minutes = day.minutes;
    auto marked = *Archive::decodeSummary(readAll(summary));
    for (auto& hour : marked.hours) hour.cpuMax = 555;
    const auto used = [&] { return open()->query(range, now, utcZone).buckets[0].cpuMax == 555; };

    writeAll(summary, *Archive::encodeSummary(marked));
    ASSERT_TRUE(used());

    // Older than its minutes file.
    setModified(summary, QFileInfo(minutes).lastModified().addSecs(-10));
    EXPECT_FALSE(used());
    setModified(summary, QFileInfo(minutes).lastModified().addSecs(10));
    ASSERT_TRUE(used());

    // Newer by its file time, but the minutes file changed since it was built (a copied folder,
    // a clock change): the recorded size and checksum tell.
    auto changed = *Archive::decodeMinutes(readAll(minutes));
    changed[0].cpuAvg = 12345;
    writeAll(minutes, *Archive::encodeMinutes(changed));
    setModified(minutes, QFileInfo(summary).lastModified().addSecs(-10));
    EXPECT_FALSE(used());
    // The first hour: minute 0 changed, minutes 1 to 59 as saved (1 + 2 + … + 59 = 1770).
    EXPECT_EQ(open()->query(range, now, utcZone).buckets[0].cpuAvg, (12345 + 1770) / 60.0);

    // Broken JSON: flagged, and the minutes answer.
    writeAll(summary, "{\"hours\":");
    const TimelineSnapshot broken = open()->query(range, now, utcZone);
    EXPECT_TRUE(broken.storageError);
    EXPECT_EQ(broken.buckets.size(), 24u);

    // Missing: flagged for a committed day; minutes and events still answer.
    ASSERT_TRUE(QFile::remove(summary));
    const TimelineSnapshot missing = open()->query(range, now, utcZone);
    EXPECT_TRUE(missing.storageError);
    EXPECT_EQ(missing.buckets.size(), 24u);
}

// A summary records the minutes file as saved (which file, its size and its change times): while
// that very file stands unchanged, a fresh start takes the summary without reading the minutes for
// their checksum; once the file was touched or the folder copied, the checksum decides. A summary
// of an older version, without the record, still answers by its checksum.
TEST_F(HistoryArchiveTest, ASummaryIsTakenByTheMinutesFileItRecordsWhileThatFileStands) {
    const SummarizedDay day = saveSummarizedDay();
    const auto saved = *Archive::decodeSummary(readAll(day.summary));
    ASSERT_TRUE(saved.source);
    EXPECT_EQ(saved.source->stamp, Archive::minutesStampText(HistoryArchiveFiles::stamp(day.minutes)));
    EXPECT_FALSE(saved.source->stamp.isEmpty());

    // Marked, with a checksum the minutes do not have: only the record can vouch for it.
    const QDateTime summaryTime = QFileInfo(day.summary).lastModified();
    const auto mark = [&](std::optional<QString> stamp) {
        auto marked = saved;
        for (auto& hour : marked.hours) hour.cpuMax = 555;
        marked.source->checksum = QStringLiteral("0000000000000000");
        if (stamp) marked.source->stamp = *stamp;
        writeAll(day.summary, *Archive::encodeSummary(marked));
        setModified(day.summary, summaryTime);
    };
    const auto used = [&] { return open()->query(day.range, day.now, utcZone).buckets[0].cpuMax == 555; };
    mark(std::nullopt);
    EXPECT_TRUE(used());

    // The same bytes written over the minutes: another change time, so the checksum decides. (In
    // a later clock tick than the save: a change within the stamp's own tick can go unseen.)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const QDateTime minutesTime = QFileInfo(day.minutes).lastModified();
    writeAll(day.minutes, readAll(day.minutes));
    setModified(day.minutes, minutesTime);
    EXPECT_FALSE(used());

    // A copy of the folder elsewhere: other files, so the checksum decides (here: the right one).
    mark(Archive::minutesStampText(HistoryArchiveFiles::stamp(day.minutes)));
    ASSERT_TRUE(used());
    auto right = saved;
    right.source->stamp = Archive::minutesStampText(HistoryArchiveFiles::stamp(day.minutes));
    for (auto& hour : right.hours) hour.cpuMax = 555;
    writeAll(day.summary, *Archive::encodeSummary(right));
    setModified(day.summary, summaryTime);
    QTemporaryDir copy;
    const QString copiedFolder = copy.filePath(QStringLiteral("lag_timeline.history"));
    ASSERT_TRUE(QDir().mkpath(copiedFolder));
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(folder + "/" + name, copiedFolder + "/" + name));
        setModified(copiedFolder + "/" + name, QFileInfo(folder + "/" + name).lastModified());
    }
    Archive copied(copy.filePath(QStringLiteral("lag_timeline.json")));
    EXPECT_EQ(copied.query(day.range, day.now, utcZone).buckets[0].cpuMax, 555);  // by its checksum

    // Written by an older version: no record; the checksum decides.
    auto older = right;
    older.source->stamp.clear();
    writeAll(day.summary, *Archive::encodeSummary(older));
    setModified(day.summary, summaryTime);
    EXPECT_FALSE(readAll(day.summary).contains("minutesStamp"));
    EXPECT_TRUE(used());
    older.source->checksum = QStringLiteral("0000000000000000");
    writeAll(day.summary, *Archive::encodeSummary(older));
    setModified(day.summary, summaryTime);
    EXPECT_FALSE(used());
}

// One archive asking again keeps what it read of whole days, but never past a change on disk: a
// file rewritten in place with its size and modification time put back, a damaged events file,
// minutes that no longer match their summary, and a file set aside by someone else.
TEST_F(HistoryArchiveTest, WhatQueriesKeepGivesWayToFilesChangedSince) {
    saveFullDays({kDay - 2, kDay - 1});
    {
        auto archive = open();
        archive->stage(event(dayAt(kDay - 1, 9)));
        ASSERT_TRUE(archive->save());
    }
    const QString summary = file(kDay - 1, "summary");
    const QString minutes = file(kDay - 1, "minutes");
    const QDateTime summaryTime = QFileInfo(summary).lastModified();
    const auto markSummary = [&](double cpuMax) {
        auto marked = *Archive::decodeSummary(readAll(summary));
        for (auto& hour : marked.hours) hour.cpuMax = cpuMax;
        writeAll(summary, *Archive::encodeSummary(marked));
        setModified(summary, summaryTime);
    };
    markSummary(555);
    // Only files that have not changed for a while are kept: a change within the same clock tick
    // would leave the stamp as it was.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
    settle();

    auto archive = open();
    archive->setCacheSettleTime(20);
    const auto range = customDays(kDay - 2, kDay - 1);
    const QDateTime now = dayAt(kDay + 1);
    const auto ask = [&] { return archive->query(range, now, utcZone); };
    const TimelineSnapshot first = ask();
    ASSERT_EQ(first.buckets.size(), 48u);
    EXPECT_EQ(first.buckets[24].cpuMax, 555);
    ASSERT_EQ(first.events.size(), 1u);
    EXPECT_EQ(ask().buckets, first.buckets);

    // Same size, same modification time, other content.
    const qint64 size = QFileInfo(summary).size();
    markSummary(556);
    ASSERT_EQ(QFileInfo(summary).size(), size);
    ASSERT_EQ(QFileInfo(summary).lastModified(), summaryTime);
    EXPECT_EQ(ask().buckets[24].cpuMax, 556);

    // A damaged events file is flagged, and its events are gone.
    const QByteArray events = readAll(file(kDay - 1, "events"));
    writeAll(file(kDay - 1, "events"), "[{\"t\":");
    const TimelineSnapshot damaged = ask();
    EXPECT_TRUE(damaged.storageError);
    EXPECT_TRUE(damaged.events.empty());
    writeAll(file(kDay - 1, "events"), events);
    settle();
    EXPECT_FALSE(ask().storageError);
    EXPECT_EQ(ask().events.size(), 1u);

    // Minutes changed behind the summary's back, with an older file time: the minutes answer.
    auto changed = *Archive::decodeMinutes(readAll(minutes));
    changed[0].cpuAvg = 12345;
    writeAll(minutes, *Archive::encodeMinutes(changed));
    setModified(minutes, summaryTime.addSecs(-10));
    settle();
    EXPECT_EQ(ask().buckets[24].cpuAvg, (12345 + 1770) / 60.0);
    EXPECT_EQ(ask().buckets[24].cpuAvg, (12345 + 1770) / 60.0);

    // A file of the other day set aside as unreadable by another copy of the program.
    ASSERT_TRUE(QFile::copy(file(kDay - 2, "minutes"), file(kDay - 2, "minutes") + ".unreadable"));
    EXPECT_TRUE(ask().storageError);
}

TEST_F(HistoryArchiveTest, DayResolutionUsesQuartersOrElseHours) {
    saveFullDays({kDay - 3, kDay - 2, kDay - 1});
    const auto range = TimelineRangeSelection{TimelineRangePreset::all, {}, {}};
    const QDateTime now = dayAt(kDay + 60);
    const QTimeZone kolkata("Asia/Kolkata");  // days start at 18:30 UTC

    const TimelineSnapshot snapshot = open()->query(range, now, kolkata);
    EXPECT_EQ(snapshot.resolution, TimelineResolution::day);
    ASSERT_EQ(snapshot.buckets.size(), 4u);
    EXPECT_EQ(snapshot.buckets[0].start, dayAt(kDay - 4, 18, 30));
    EXPECT_EQ(snapshot.buckets[0].sampleCount, 1110);  // the first UTC day up to 18:30
    EXPECT_EQ(snapshot.buckets[3].sampleCount, 330);   // the last from 18:30
    EXPECT_EQ(snapshot.coveredSeconds, 3 * 86400);

    // Without quarters, hours are all a summary offers: 18:00 to 19:00 UTC falls into the
    // earlier local day whole.
    for (int64_t day : {kDay - 3, kDay - 2, kDay - 1}) {
        auto summary = *Archive::decodeSummary(readAll(file(day, "summary")));
        summary.quarters.reset();
        const QDateTime time = QFileInfo(file(day, "summary")).lastModified();
        writeAll(file(day, "summary"), *Archive::encodeSummary(summary));
        setModified(file(day, "summary"), time);
    }
    const TimelineSnapshot hours = open()->query(range, now, kolkata);
    EXPECT_EQ(hours.buckets[0].sampleCount, 1140);
}

TEST_F(HistoryArchiveTest, EventsAreReturnedOncePerIdAsTheStagedCopy) {
    const LagEvent stored = event(dayAt(kDay, 9), 80);
    {
        auto archive = open();
        archive->stage(stored);
        archive->stage(event(dayAt(kDay, 23, 59, 59)));
        ASSERT_TRUE(archive->save());
    }
    auto archive = open();
    LagEvent restaged = stored;
    restaged.cpuPercent = 99;
    archive->stage(restaged);
    const TimelineSnapshot snapshot = archive->query(customDays(kDay, kDay), dayAt(kDay + 1, 1), utcZone);
    ASSERT_EQ(snapshot.events.size(), 2u);
    EXPECT_EQ(snapshot.events[0], restaged);
    // Outside the range: not returned.
    EXPECT_TRUE(archive->query(customDays(kDay + 1, kDay + 1), dayAt(kDay + 1, 1), utcZone).events.empty());
}

TEST_F(HistoryArchiveTest, RecoveryWalksDaysInOrderAndStopsAtTheFirstWithData) {
    {
        auto archive = open();
        archive->stage(event(dayAt(kDay - 5, 8)));
        archive->stage(minute(dayAt(kDay, 3)));
        archive->stage(minute(dayAt(kDay + 1, 3)));
        ASSERT_TRUE(archive->save());
    }
    // An empty first day, no recorded time in the index, and a later day broken beyond reading.
    writeAll(file(kDay - 9, "minutes"), "[]");
    writeAll(file(kDay - 9, "events"), "[]");
    writeAll(file(kDay + 1, "minutes"), "broken");
    writeAll(index(), R"({"version":1,"partitions":["19991","19995","20000","20001"]})");

    auto archive = open();
    EXPECT_FALSE(archive->firstRecordedAt());
    archive->recoverFirstRecordedAt();
    EXPECT_EQ(archive->firstRecordedAt(), dayAt(kDay - 5, 8));
    EXPECT_FALSE(archive->hasError());  // the broken day was never reached
    EXPECT_EQ(archive->query(TimelineRangeSelection{TimelineRangePreset::all, {}, {}}, dayAt(kDay + 2), utcZone)
                  .interval.start,
              dayAt(kDay - 5, 8));
}

}  // namespace
