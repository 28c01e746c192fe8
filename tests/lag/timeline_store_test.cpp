// The 24-hour timeline store: folding samples into minutes, pruning, saving, and loading at start
// with the one-time import of the older single-file timeline.

#include "lag/LagTimelineStore.h"
#include "lag/LegacyTimelineFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// 2026-12-13 10:00:00 UTC, the first minute of the legacy fixtures.
const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1797156000, Qt::UTC);

QDateTime at(double seconds) { return kBase.addMSecs(static_cast<int64_t>(seconds * 1000)); }

LagSample sample(double seconds, double cpu, MemoryPressureLevel pressure = MemoryPressureLevel::normal,
                 double swap = 0.5, double mem = 50) {
    return LagSample(at(seconds), cpu, pressure, swap, mem);
}

LagEvent event(double seconds, LagEventKind kind = LagEventKind::cpuSpike) {
    return LagEvent(at(seconds), kind, 1, 90, MemoryPressureLevel::normal, 0.5, 0, 12, {});
}

QString fixture(const char* name) {
    return QStringLiteral(VANTORIX_FIXTURES "/lag/legacy/") + QString::fromUtf8(name);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A data folder with the older file at its usual name.
struct DataFolder {
    QTemporaryDir dir;
    QString legacyPath() const { return dir.filePath(QStringLiteral("lag_timeline.json")); }
    QString historyDir() const { return dir.filePath(QStringLiteral("lag_timeline.history")); }
    QString markerPath() const { return dir.filePath(QStringLiteral("lag_timeline.history/legacy-migration.sha256")); }
    void putLegacy(const char* fixtureName) const { writeAll(legacyPath(), readAll(fixture(fixtureName))); }
    std::unique_ptr<LagTimelineStore> store() const { return std::make_unique<LagTimelineStore>(legacyPath()); }
};

std::vector<QDateTime> starts(const std::vector<MinuteBucket>& buckets) {
    std::vector<QDateTime> out;
    for (const auto& b : buckets) out.push_back(b.start);
    return out;
}

std::vector<QUuid> ids(const std::vector<LagEvent>& events) {
    std::vector<QUuid> out;
    for (const auto& e : events) out.push_back(e.id);
    return out;
}

const TimelineRangeSelection kAll{TimelineRangePreset::all, std::nullopt, std::nullopt};

// ---- folding samples ------------------------------------------------------------------------

TEST(TimelineStoreMinutes, FoldsSamplesAndClosesOnTheNextMinute) {
    LagTimelineStore store(std::nullopt);
    EXPECT_FALSE(store.add(sample(5, 20, MemoryPressureLevel::warning, 0.5, 40)));
    EXPECT_FALSE(store.add(sample(40, 40, MemoryPressureLevel::normal, 0.7, 41)));
    EXPECT_TRUE(store.buckets().empty());
    EXPECT_TRUE(store.add(sample(62, 90)));
    ASSERT_EQ(store.buckets().size(), 1u);
    // Highest pressure of the minute; swap and memory of its last sample.
    EXPECT_EQ(store.buckets()[0], MinuteBucket(kBase, 30, 40, MemoryPressureLevel::warning, 0.7, 41));
    EXPECT_TRUE(store.isDirty());

    // 10:01 is open with one sample; 10:02 and 10:03 see none, so the list has a gap.
    EXPECT_TRUE(store.add(sample(250, 10)));
    EXPECT_EQ(starts(store.buckets()), (std::vector<QDateTime>{kBase, at(60)}));
    EXPECT_EQ(store.buckets()[1].cpuAvg, 90);
}

TEST(TimelineStoreMinutes, MinuteStartIsWholeMinutesSince1970) {
    EXPECT_EQ(LagTimelineStore::minuteStart(at(59.999)), kBase);
    EXPECT_EQ(LagTimelineStore::minuteStart(at(60)), at(60));
    const QDateTime beforeEpoch = QDateTime::fromMSecsSinceEpoch(-500, Qt::UTC);
    EXPECT_EQ(LagTimelineStore::minuteStart(beforeEpoch).toMSecsSinceEpoch(), -60000);
}

// A clock set back closes the open minute at once and records on at the new time, but a minute
// that was closed already is never reopened: its new bucket would replace the archived one.
TEST(TimelineStoreMinutes, ClockSetBackClosesAtOnceAndNeverReopensAClosedMinute) {
    DataFolder folder;
    auto store = folder.store();
    store->add(sample(5, 10));
    store->add(sample(65, 20));
    store->add(sample(125, 30));  // closes 10:00 and 10:01; 10:02 open
    ASSERT_TRUE(store->save());

    // Back to 10:00:30: 10:02 closes now; 10:00 and 10:01 stay as they were, so the samples of
    // the span already recorded go unrecorded.
    EXPECT_TRUE(store->add(sample(30, 90)));
    EXPECT_EQ(starts(store->buckets()), (std::vector<QDateTime>{kBase, at(60), at(120)}));
    EXPECT_EQ(store->buckets()[2].cpuAvg, 30);
    EXPECT_FALSE(store->add(sample(70, 90)));
    EXPECT_FALSE(store->add(sample(150, 90)));  // 10:02 was closed as well
    EXPECT_FALSE(store->add(sample(185, 40)));  // 10:03 is new: it opens
    EXPECT_TRUE(store->add(sample(245, 0)));
    EXPECT_EQ(starts(store->buckets()), (std::vector<QDateTime>{kBase, at(60), at(120), at(180)}));
    EXPECT_EQ(store->buckets()[3].cpuAvg, 40);

    // Two hours back, into time never recorded: minutes open and close there at once.
    EXPECT_TRUE(store->add(sample(-7200, 50)));
    EXPECT_TRUE(store->add(sample(-7140, 60)));
    EXPECT_EQ(store->buckets().back(), MinuteBucket(at(-7200), 50, 50, MemoryPressureLevel::normal, 0.5, 50));
    ASSERT_TRUE(store->save());

    const TimelineSnapshot all = store->query(kAll, at(600));
    ASSERT_EQ(all.buckets.size(), 6u);
    EXPECT_EQ(all.buckets[0].start, at(-7200));
    std::vector<double> cpu;
    for (const auto& b : all.buckets) cpu.push_back(b.cpuAvg);
    EXPECT_EQ(cpu, (std::vector<double>{50, 10, 20, 30, 40, 0}));  // 10:04 was closed by the jump

    // After a restart the minutes on disk are as closed as those of this run.
    store.reset();
    auto reopened = folder.store();
    reopened->load(at(600));
    EXPECT_FALSE(reopened->add(sample(10, 55)));
    EXPECT_FALSE(reopened->add(sample(-7190, 55)));
    EXPECT_FALSE(reopened->add(sample(305, 70)));  // 10:05 is new
    EXPECT_TRUE(reopened->add(sample(365, 1)));
    EXPECT_EQ(reopened->buckets().back().start, at(300));
    EXPECT_EQ(reopened->buckets().back().cpuAvg, 70);
    ASSERT_TRUE(reopened->save());
    EXPECT_EQ(reopened->query(kAll, at(600)).buckets.front().cpuAvg, 50);
}

// ---- pruning ----------------------------------------------------------------------------------

TEST(TimelineStorePrune, KeepsTheWindowAndTheEventCap) {
    LagTimelineStore store(std::nullopt);
    store.add(sample(0, 1));
    store.add(sample(60, 2));
    store.add(sample(120, 3));  // buckets 10:00 and 10:01
    store.prune(at(86400));     // 10:00 is exactly one retention old: stays
    EXPECT_EQ(store.buckets().size(), 2u);
    store.prune(at(86401));
    EXPECT_EQ(starts(store.buckets()), std::vector<QDateTime>{at(60)});

    LagTimelineStore capped(std::nullopt);
    std::vector<LagEvent> added;
    for (int i = 0; i < 301; ++i) {
        added.push_back(event(i));
        capped.add(added.back());
    }
    ASSERT_EQ(capped.events().size(), 300u);
    EXPECT_EQ(capped.events().front().id, added[1].id);

    // The same event twice stays twice in memory; the archive keeps one per id.
    DataFolder folder;
    auto store2 = folder.store();
    const LagEvent twice = event(30);
    store2->add(twice);
    store2->add(twice);
    EXPECT_EQ(store2->events().size(), 2u);
    ASSERT_TRUE(store2->save());
    EXPECT_EQ(store2->query(kAll, at(600)).events.size(), 1u);
}

// ---- saving -------------------------------------------------------------------------------------

TEST(TimelineStoreSave, FailedSaveStaysDirtyUntilOneSucceeds) {
    QTemporaryDir dir;
    // A plain file where the data folder should be: the archive folder cannot be created.
    const QString blocker = dir.filePath(QStringLiteral("Vantorix"));
    writeAll(blocker, "not a folder");
    LagTimelineStore store(blocker + QStringLiteral("/lag_timeline.json"));
    store.add(event(10));
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(store.isDirty());

    ASSERT_TRUE(QFile::remove(blocker));
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(store.isDirty());
    EXPECT_EQ(store.query(kAll, at(600)).events.size(), 1u);
}

TEST(TimelineStoreSave, WithoutDataFolderEverythingStaysInMemory) {
    LagTimelineStore store(std::nullopt);
    store.add(sample(0, 50));
    store.add(sample(60, 50));
    store.add(event(61));
    EXPECT_EQ(store.buckets().size(), 1u);
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(store.isDirty());
    store.load(at(120));  // nothing to import, nothing to read
    EXPECT_EQ(store.buckets().size(), 1u);
    EXPECT_EQ(store.events().size(), 1u);
}

TEST(TimelineStoreSave, DefaultFileIsInTheDataFolder) {
    const std::optional<QString> url = LagTimelineStore::defaultFileURL();
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->endsWith(QStringLiteral("/Vantorix/lag_timeline.json"))) << url->toStdString();
}

// ---- loading ------------------------------------------------------------------------------------

TEST(TimelineStoreLoad, RefillsTheLast24HoursFromTheArchive) {
    DataFolder folder;
    {
        auto writer = folder.store();
        // Minutes every 10 minutes over two days, and one event a minute for the last 400 minutes.
        for (int m = 0; m <= 2 * 1440; m += 10) {
            writer->add(sample(m * 60.0, m % 100));
            writer->add(sample(m * 60.0 + 59, m % 100));
        }
        for (int m = 0; m < 400; ++m) writer->add(event((2 * 1440 - 400 + m) * 60.0 + 1));
        ASSERT_TRUE(writer->save());
    }
    const QDateTime now = at(2 * 86400 + 30);
    auto store = folder.store();
    store->load(now);
    EXPECT_FALSE(store->isDirty());
    EXPECT_FALSE(store->legacyImportFailed());
    ASSERT_FALSE(store->buckets().empty());
    // Every loaded minute lies in [now − 24 h, now), in time order.
    EXPECT_GE(store->buckets().front().start, now.addSecs(-86400));
    EXPECT_LT(store->buckets().back().start, now);
    EXPECT_TRUE(std::is_sorted(store->buckets().begin(), store->buckets().end(),
                               [](const auto& a, const auto& b) { return a.start < b.start; }));
    EXPECT_EQ(store->buckets().size(), 143u);
    // 400 events in the window: the earliest 100 go.
    ASSERT_EQ(store->events().size(), 300u);
    EXPECT_EQ(store->events().front().t, at((2 * 1440 - 300) * 60.0 + 1));
    EXPECT_FALSE(QFileInfo::exists(folder.markerPath()));
}

TEST(TimelineStoreLoad, ImportsTheOlderFileOnceWithStableIds) {
    DataFolder folder;
    folder.putLegacy("timeline_v1.json");
    const QByteArray legacyBytes = readAll(folder.legacyPath());

    auto first = folder.store();
    first->load(at(3600));
    EXPECT_FALSE(first->legacyImportFailed());
    EXPECT_FALSE(first->isDirty());
    ASSERT_EQ(first->buckets().size(), 10u);
    ASSERT_EQ(first->events().size(), 3u);
    // Held in time order, whatever the file's order.
    EXPECT_EQ(first->events()[0].kind, LagEventKind::cpuSpike);
    EXPECT_EQ(first->events()[1].id, QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    EXPECT_EQ(first->events()[2].kind, LagEventKind::swapJump);
    EXPECT_EQ(first->events()[2].culprits.at(0).name, ProcessFamilies::unknownFamily);
    // The marker is the raw digest of the file's bytes.
    EXPECT_EQ(readAll(folder.markerPath()), QCryptographicHash::hash(legacyBytes, QCryptographicHash::Sha256));
    EXPECT_EQ(readAll(folder.legacyPath()), legacyBytes);  // never written

    // Second start: the marker matches, nothing is staged, the same ids come back from the archive.
    const QString minutesFile = QDir(folder.historyDir()).filePath(TimelineHistoryArchive::key(kBase) +
                                                                   QStringLiteral(".minutes.json"));
    const QDateTime written = QFileInfo(minutesFile).lastModified();
    auto second = folder.store();
    second->load(at(3600));
    EXPECT_FALSE(second->isDirty());
    EXPECT_EQ(ids(second->events()), ids(first->events()));
    EXPECT_EQ(second->buckets(), first->buckets());
    EXPECT_EQ(QFileInfo(minutesFile).lastModified(), written);

    // Another folder importing the same content derives the same ids.
    DataFolder other;
    other.putLegacy("timeline_v1.json");
    auto third = other.store();
    third->load(at(3600));
    EXPECT_EQ(ids(third->events()), ids(first->events()));
    const std::vector<QUuid> firstIds = ids(first->events());
    const std::set<QUuid> distinct(firstIds.begin(), firstIds.end());
    EXPECT_EQ(distinct.size(), 3u);
}

TEST(TimelineStoreLoad, DerivedIdIsTheDigestOfTheEventWithAZeroId) {
    const QJsonObject element{{QStringLiteral("t"), 1797156120.0},
                              {QStringLiteral("kind"), QStringLiteral("swapJump")},
                              {QStringLiteral("id"), QStringLiteral("not-a-uuid")}};
    const std::optional<LagEvent> decoded = LegacyTimelineFile::decodeEvent(element);
    ASSERT_TRUE(decoded);
    LagEvent zeroed = *decoded;
    zeroed.id = QUuid();
    const QByteArray json = QJsonDocument(*zeroed.toJson()).toJson(QJsonDocument::Compact);
    const QByteArray digest = QCryptographicHash::hash(json, QCryptographicHash::Sha256);
    EXPECT_EQ(decoded->id.toRfc4122(), digest.left(16));
    EXPECT_TRUE(json.contains("\"id\":\"00000000-0000-0000-0000-000000000000\""));
    // The same content without any "id" gets the same id.
    QJsonObject withoutId = element;
    withoutId.remove(QStringLiteral("id"));
    EXPECT_EQ(LegacyTimelineFile::decodeEvent(withoutId)->id, decoded->id);
}

struct DamagedLegacy {
    const char* name;
    QByteArray content;  // empty: one_bad_bucket.json
    size_t imported;     // buckets that reach the archive
};

void PrintTo(const DamagedLegacy& c, std::ostream* os) { *os << c.name; }

class TimelineStoreDamagedLegacy : public ::testing::TestWithParam<DamagedLegacy> {};

TEST_P(TimelineStoreDamagedLegacy, FlagsTheImportWritesNoMarkerAndKeepsTheFile) {
    const DamagedLegacy& c = GetParam();
    DataFolder folder;
    if (c.content.isEmpty())
        folder.putLegacy("one_bad_bucket.json");
    else
        writeAll(folder.legacyPath(), c.content);
    const QByteArray before = readAll(folder.legacyPath());

    for (int start = 0; start < 2; ++start) {  // the same at every start
        auto store = folder.store();
        store->load(at(3600));
        EXPECT_TRUE(store->legacyImportFailed());
        EXPECT_FALSE(QFileInfo::exists(folder.markerPath()));
        const TimelineSnapshot snapshot = store->query(kAll, at(3600));
        EXPECT_TRUE(snapshot.storageError);
        EXPECT_EQ(snapshot.buckets.size(), c.imported);  // no duplicates on the second import
    }
    EXPECT_EQ(readAll(folder.legacyPath()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimelineStoreDamagedLegacy,
    ::testing::Values(DamagedLegacy{"version2", R"({"version":2,"buckets":[],"events":[]})", 0},
                      DamagedLegacy{"versionString", R"({"version":"1","buckets":[],"events":[]})", 0},
                      DamagedLegacy{"onlyVersion", R"({"version":1})", 0},
                      DamagedLegacy{"notJson", "{\"version\":1,\"buckets\":[", 0},
                      DamagedLegacy{"array", "[1,2,3]", 0},
                      DamagedLegacy{"oneBadBucket", QByteArray(), 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimelineStoreLoad, AnOversizedOlderFileIsNotReadIntoMemory) {
    DataFolder folder;
    QFile big(folder.legacyPath());
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(LegacyTimelineFile::kMaxFileBytes + 1));  // sparse
    big.close();
    auto store = folder.store();
    store->load(at(3600));
    EXPECT_TRUE(store->legacyImportFailed());
    EXPECT_FALSE(QFileInfo::exists(folder.markerPath()));
}

// The error belongs to the import: it lasts while the bad file does, not for the rest of the run.
TEST(TimelineStoreLoad, ImportErrorClearsWhenTheFileGoesOrIsImported) {
    DataFolder folder;
    writeAll(folder.legacyPath(), R"({"version":2})");
    auto store = folder.store();
    store->load(at(3600));
    ASSERT_TRUE(store->query(kAll, at(3600)).storageError);
    ASSERT_TRUE(store->query(kAll, at(3600)).storageError);  // unchanged file: still an error

    ASSERT_TRUE(QFile::remove(folder.legacyPath()));
    EXPECT_FALSE(store->query(kAll, at(3600)).storageError);
    EXPECT_FALSE(store->legacyImportFailed());

    DataFolder fixed;
    writeAll(fixed.legacyPath(), "not json");
    auto later = fixed.store();
    later->load(at(3600));
    ASSERT_TRUE(later->legacyImportFailed());
    fixed.putLegacy("timeline_v1.json");  // the user puts a good copy back
    const TimelineSnapshot snapshot = later->query(kAll, at(3600));
    EXPECT_FALSE(snapshot.storageError);
    EXPECT_EQ(snapshot.buckets.size(), 10u);
    EXPECT_TRUE(QFileInfo::exists(fixed.markerPath()));
}

TEST(TimelineStoreLoad, ImportOfOnlyOldDataIsPrunedAway) {
    DataFolder folder;
    folder.putLegacy("timeline_v1.json");
    auto store = folder.store();
    store->load(at(10 * 86400));
    EXPECT_TRUE(store->buckets().empty());
    EXPECT_TRUE(store->events().empty());
    int64_t archived = 0;  // at the hour resolution the ten minutes are one bucket
    for (const auto& b : store->query(kAll, at(10 * 86400)).buckets) archived += b.sampleCount;
    EXPECT_EQ(archived, 10);
}

}  // namespace
