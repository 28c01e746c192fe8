// Rollups: a block of past days in one file, from which long ranges are answered without their
// day files. Whatever a rollup holds, the answer must be the day files' answer: rollups of settled
// past days only, each day only while its three files are the very files it recorded, and a damaged,
// foreign or newer rollup no rollup at all.

#include "lag/HistoryRollup.h"
#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Archive = TimelineHistoryArchive;

// Days 19960 to 19971 (2024-08-25 on): the blocks 311 (from 19904) and 312 (from 19968).
constexpr int64_t kFirst = 19960;
// Blocks are 64 days long (312 * 64 = 19968), so this range ends four days into block 312 and a
// query over all of it has to join two rollups.
constexpr int64_t kLast = 19971;
constexpr int64_t kEventsOnly = 19963;  // events, no minutes
constexpr int64_t kNoQuarters = 19969;  // its summary as older versions wrote it
constexpr int64_t kMarked = 19970;

// Counts from UTC midnight of the day, since day files are numbered by UTC days. The minute may
// run past 59: build() passes minutes of the day up to 1439 with hour 0.
QDateTime dayAt(int64_t day, int hour = 0, int minute = 0) {
    return HistoryTime::fromMSecs((day * 86400 + hour * 3600 + minute * 60) * 1000);
}

// A file that cannot be opened reads as empty bytes. HistoryRollup::decode refuses those, so a
// missing rollup ends up as "no days" in rolled().
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates in place: an existing file keeps its inode, and a link is written through to its
// target. A failed ASSERT leaves just this helper, not the calling test.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// setFileTime needs an open file, and ReadWrite opens it without truncating, so the bytes stay.
// Setting the time still moves the file's status-change time, which cannot be put back this way.
void setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Unlike ==, this tells -0.0 from 0.0 and finds a NaN equal to itself when the bits match.
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Field by field, every double to the bit.
void expectSame(const TimelineSnapshot& got, const TimelineSnapshot& want, const std::string& label) {
    EXPECT_EQ(got.interval, want.interval) << label;
    EXPECT_EQ(got.resolution, want.resolution) << label;
    // Fatal on a mismatch, because the loop below indexes both lists by the size of the first.
    ASSERT_EQ(got.buckets.size(), want.buckets.size()) << label;
    for (size_t i = 0; i < got.buckets.size(); ++i) {
        const TimelineChartBucket& a = got.buckets[i];
        const TimelineChartBucket& b = want.buckets[i];
        // The == accepts -0.0 for 0.0, so these two sums are compared by their bits as well.
        if (a == b && sameBits(a.cpuAvg, b.cpuAvg) && sameBits(a.coveredSeconds, b.coveredSeconds)) continue;
        ADD_FAILURE() << label << ", bucket " << i << ": " << QJsonDocument(*a.toJson()).toJson().constData()
                      << " vs " << QJsonDocument(*b.toJson()).toJson().constData();
        break;
    }
    // Not fatal, unlike the bucket count: the loop stops at the shorter list, so the first
    // differing event is still printed when one side has more.
    EXPECT_EQ(got.events.size(), want.events.size()) << label;
    for (size_t i = 0; i < std::min(got.events.size(), want.events.size()); ++i) {
        const LagEvent& a = got.events[i];
        const LagEvent& b = want.events[i];
        if (a == b) continue;
        ADD_FAILURE() << label << ", event " << i << ": " << a.toJson().value_or(QJsonObject()).size() << " "
                      << QJsonDocument(*a.toJson()).toJson().constData() << " vs "
                      << QJsonDocument(*b.toJson()).toJson().constData();
        break;
    }
    EXPECT_EQ(got.firstRecordedAt, want.firstRecordedAt) << label;
    EXPECT_TRUE(sameBits(got.coveredSeconds, want.coveredSeconds)) << label;
    EXPECT_EQ(got.coverage, want.coverage) << label;
    EXPECT_EQ(got.storageError, want.storageError) << label;
    EXPECT_EQ(got.lostFiles, want.lostFiles) << label;
}

// The variant picks the shape of the event. Variant 10 gets all three culprits (10 % 3 = 1, 10 % 2
// = 0, 10 % 5 = 0), variant 3 gets none, and multiples of 4 leave the last value unset. The
// constant -0.0 lets the file tests see whether a sign is lost.
LagEvent event(QDateTime t, int variant) {
    std::vector<LagCulprit> culprits;
    if (variant % 3 != 0) culprits.emplace_back("Firefox", 4100, 12, 61.5, uint64_t{3} << 30, true);
    if (variant % 2 == 0) culprits.emplace_back(QStringLiteral("编译器 (cc1plus)"), 9120, 1, 98.25, 700u << 20, false);
    if (variant % 5 == 0) culprits.emplace_back(QString(), -1, 0, 0, 0, false);
    const auto kind = allLagEventKinds[static_cast<size_t>(variant) % allLagEventKinds.size()];
    const auto pressure = allMemoryPressureLevels[static_cast<size_t>(variant) % allMemoryPressureLevels.size()];
    return LagEvent(std::move(t), kind, 1 + variant % 2, 40.0 + variant / 7.0, pressure, variant * 0.37, -0.0,
                    30 + variant, culprits, variant % 4 == 0 ? std::nullopt : std::optional(91.0 + variant / 3.0));
}

class HistoryRollupTest : public ::testing::Test {
protected:
    // Declared first because the two paths below are initialised from it, and members are
    // initialised in order of declaration.
    QTemporaryDir temp;
    QString timelineFile = temp.filePath("Vantorix/lag_timeline.json");
    // The archive is given timelineFile alone; the day files and rollups are expected in this
    // folder beside it.
    QString folder = temp.filePath("Vantorix/lag_timeline.history");
    static constexpr int64_t settleMSecs = 10;

    // A new archive has nothing staged and nothing read, so its answers must come from the disk.
    // Most checks therefore open one per question.
    std::unique_ptr<Archive> open() {
        auto archive = std::make_unique<Archive>(timelineFile);
        archive->setCacheSettleTime(settleMSecs);
        return archive;
    }
    QString file(int64_t day, const char* kind) const { return folder + QStringLiteral("/%1.%2.json").arg(day).arg(kind); }
    QString rollup(int64_t day) const { return folder + "/" + HistoryRollup::fileName(HistoryRollup::blockOf(day)); }
    // Waits 20 ms, twice the settle time, so that files written just before count as settled and
    // may be rolled up.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2 * settleMSecs)); }

    // Uneven minutes with gaps, a day of events alone, and one summary without quarters: saved,
    // then rolled up.
    void build(int64_t first = kFirst, int64_t last = kLast) {
        {
            // Lives in a scope of its own. While one archive holds the folder, another writes no
            // rollups, so this one must be gone before the fresh archive at the end of build()
            // rolls up.
            auto archive = open();
            for (int64_t day = first; day <= last; ++day) {
                if (day != kEventsOnly) {
                    // Starts at day % 11 and steps 1 to 29 minutes, depending on minute and day.
                    // Day 19960 starts at minute 6; (42 + 19960) % 29 = 21 gives a step of 22, so
                    // minute 28 is next.
                    for (int m = static_cast<int>(day % 11); m < 1440; m += 1 + static_cast<int>((m * 7 + day) % 29)) {
                        // The gap's length varies by day: for day 19960, 19960 % 30 = 10, so
                        // minutes 601 to 669 are left out.
                        if (m > 600 && m < 660 + day % 30) continue;  // a gap
                        const double cpu = std::fmod(m * 1.37 + static_cast<double>(day), 100.0);
                        archive->stage(MinuteBucket(dayAt(day, 0, m), cpu, std::min(100.0, cpu + m % 13),
                                                    allMemoryPressureLevels[static_cast<size_t>(m) % 3], m / 997.0,
                                                    30 + cpu / 3));
                    }
                }
                // Four events at 00, 05, 10 and 15 hours, at minute day % 60. Their variants run
                // from the day number up, so neighbouring days differ in culprits and kinds.
                for (int e = 0; e < 4; ++e)
                    archive->stage(event(dayAt(day, e * 5, static_cast<int>(day % 60)), static_cast<int>(day) + e));
            }
            ASSERT_TRUE(archive->save());
        }
        // Builds over a shorter range may not include this day; its summary would then be missing
        // and the dereference below would have nothing to hold.
        if (first <= kNoQuarters && kNoQuarters <= last) {
            auto summary = *Archive::decodeSummary(readAll(file(kNoQuarters, "summary")));
            summary.quarters.reset();
            summary.source.reset();
            // Read before the rewrite and put back after it, so the summary keeps the age the save
            // gave it and differs in its contents alone.
            const QDateTime time = QFileInfo(file(kNoQuarters, "summary")).lastModified();
            writeAll(file(kNoQuarters, "summary"), *Archive::encodeSummary(summary));
            setModified(file(kNoQuarters, "summary"), time);
        }
        settle();
        // With no limit on blocks, one call must finish the work; true means that nothing is left
        // to roll up.
        ASSERT_TRUE(open()->updateRollups(std::numeric_limits<size_t>::max()));
    }

    // Gives an empty list both for a rollup that is missing or refused and for one that holds no
    // days.
    std::vector<HistoryRollup::Day> rolled(int64_t day) const {
        return HistoryRollup::decode(readAll(rollup(day)), HistoryRollup::blockOf(day)).value_or(std::vector<HistoryRollup::Day>{});
    }
    std::vector<int64_t> rolledDays(int64_t day) const {
        std::vector<int64_t> days;
        for (const auto& rolledDay : rolled(day)) days.push_back(rolledDay.number);
        return days;
    }

    // The same folder's answer with every rollup moved out of it for the while.
    TimelineSnapshot withoutRollups(const std::function<TimelineSnapshot()>& ask) {
        QTemporaryDir aside;
        // AllEntries with System also lists folders and pipes, which the damage test puts in a
        // rollup's place; a plain file listing would leave them behind.
        const QStringList names = QDir(folder).entryList({"rollup-*"}, QDir::AllEntries | QDir::System);
        for (const QString& name : names) EXPECT_TRUE(QFile::rename(folder + "/" + name, aside.filePath(name)));
        TimelineSnapshot snapshot = ask();
        for (const QString& name : names) EXPECT_TRUE(QFile::rename(aside.filePath(name), folder + "/" + name));
        return snapshot;
    }

    struct Question {
        const char* label;
        TimelineRangeSelection selection;
        QDateTime now;
        QTimeZone zone;
    };
    // The zones move the edges of local days off the UTC days of the files: midnight in Kathmandu
    // is 18:15 UTC, in Kolkata 18:30. Such edges fall inside a day and inside an hour, so whole
    // days or whole hours from a rollup do not fit them.
    static std::vector<Question> questions() {
        using P = TimelineRangePreset;
        const QDateTime after = dayAt(kLast + 1);
        // Puts "now" at 13:07 on the last day, so the range ends in the middle of a day that has a
        // rollup.
        const QDateTime midday = dayAt(kLast, 13, 7);
        return {
            {"all, UTC", {P::all, {}, {}}, after, QTimeZone::utc()},
            {"all, Berlin", {P::all, {}, {}}, after, QTimeZone("Europe/Berlin")},
            {"all, Kathmandu (+5:45)", {P::all, {}, {}}, after, QTimeZone("Asia/Kathmandu")},
            {"all, Santiago", {P::all, {}, {}}, midday, QTimeZone("America/Santiago")},
            {"30 days, midday", {P::days30, {}, {}}, midday, QTimeZone("Europe/Berlin")},
            {"7 days", {P::days7, {}, {}}, after, QTimeZone::utc()},
            {"custom days, Kolkata", {P::custom, dayAt(kFirst + 2, 12), dayAt(kFirst + 9, 12)}, after, QTimeZone("Asia/Kolkata")},
            {"24 hours", {P::hours24, {}, {}}, midday, QTimeZone::utc()},
        };
    }
    // Asks the first `asked` questions, all by default, once with the rollups in place and once
    // without.
    void expectDayFilesAnswer(const std::string& when, size_t asked = questions().size()) {
        const auto all = questions();
        for (const Question& q : std::span(all).first(std::min(asked, all.size()))) {
            const auto ask = [&] { return open()->query(q.selection, q.now, q.zone); };
            // The two arguments may be evaluated in either order. That does no harm:
            // withoutRollups puts the files back before it returns, and each ask opens its own
            // archive.
            expectSame(ask(), withoutRollups(ask), when + ": " + q.label);
        }
    }

    // A rollup of `day`'s block with that day's values changed as no day file has them: while
    // the rollup answers, they show.
    void markRollup(int64_t day) {
        auto days = rolled(day);
        for (auto& rolledDay : days) {
            if (rolledDay.number != day) continue;
            // build() caps cpuMax at 100, so 555 cannot come from a day file. Hours and quarters
            // both carry it, so it shows whichever of the two a query uses.
            for (auto& point : rolledDay.summary.hours) point.cpuMax = 555;
            for (auto& point : *rolledDay.summary.quarters) point.cpuMax = 555;
            for (auto& lagEvent : rolledDay.events) lagEvent.cpuPercent = 12345;
        }
        writeAll(rollup(day), *HistoryRollup::encode(HistoryRollup::blockOf(day), days));
    }
    // Kept apart because a rollup may still answer for a day's events when its summary no longer
    // counts, and the other way round.
    struct Marks {
        bool buckets = false;
        bool events = false;
    };
    // Looks for the marks in a query by a fresh archive over the whole range. One marked bucket or
    // event is enough to show that the rollup answered.
    Marks marksShown() {
        const auto snapshot = open()->query(TimelineRangeSelection{TimelineRangePreset::all, {}, {}}, dayAt(kLast + 1),
                                            QTimeZone::utc());
        Marks marks;
        for (const auto& bucket : snapshot.buckets) marks.buckets = marks.buckets || bucket.cpuMax == 555;
        for (const auto& lagEvent : snapshot.events) marks.events = marks.events || lagEvent.cpuPercent == 12345;
        return marks;
    }
};

TEST_F(HistoryRollupTest, LongRangesAnswerFromRollupsExactlyAsFromTheDayFiles) {
    build();
    // Every day of both blocks is rolled up, the summary without quarters too.
    EXPECT_EQ(rolledDays(kFirst), (std::vector<int64_t>{19960, 19961, 19962, 19963, 19964, 19965, 19966, 19967}));
    EXPECT_EQ(rolledDays(kLast), (std::vector<int64_t>{19968, 19969, 19970, 19971}));
    for (const auto& day : rolled(kNoQuarters))
        EXPECT_EQ(day.summary.quarters.has_value(), day.number != kNoQuarters) << day.number;
    expectDayFilesAnswer("rolled up");

    // A staged day and unsaved events answer from their files and what is staged, as before; asked
    // again, from what the archive keeps of what it read.
    const LagEvent unsaved = event(dayAt(kLast - 2, 20), 3);
    // Nothing staged here is saved, so the files and rollups on disk stay as build() left them.
    const auto staged = [&] {
        auto archive = open();
        archive->stage(MinuteBucket(dayAt(kLast - 3, 5), 77, 88, MemoryPressureLevel::warning, 1, 50));
        archive->stage(unsaved);
        return archive;
    };
    const auto ask = [](Archive& archive) {
        return archive.query(TimelineRangeSelection{TimelineRangePreset::all, {}, {}}, dayAt(kLast + 1),
                             QTimeZone("Europe/Berlin"));
    };
    // Kept alive through both asks below, so that the second one can draw on what the first has
    // read.
    auto rolledArchive = staged();
    const TimelineSnapshot truth = withoutRollups([&] { return ask(*staged()); });
    expectSame(ask(*rolledArchive), truth, "staged");
    expectSame(ask(*rolledArchive), truth, "asked again");
}

// A rollup holds the marked day as no file does, so whether it answers shows; each change to the
// day's files, as any version of the program or a person makes it, must end that.
TEST_F(HistoryRollupTest, ARollupAnswersOnlyForTheVeryFilesItRecorded) {
    struct Change {
        const char* label;
        std::function<void()> apply;
        Marks left;  // what the rollup may still answer afterwards
    };
    // Same inode, size, bytes and modification time afterwards; on a POSIX file system the
    // status-change time is what still tells that the file was written.
    const auto rewrite = [](const QString& path) {
        const QDateTime time = QFileInfo(path).lastModified();
        writeAll(path, readAll(path));
        setModified(path, time);
    };
    const std::vector<Change> changes{
        {"summary rewritten as it was, its time put back",
         [&] { rewrite(file(kMarked, "summary")); }, {false, true}},
        {"events rewritten as they were", [&] { rewrite(file(kMarked, "events")); },
         {true, false}},
        {"minutes changed, dated before the summary",
         [this] {
             const QString minutes = file(kMarked, "minutes");
             auto changed = *Archive::decodeMinutes(readAll(minutes));
             changed[0].cpuAvg = 99.5;
             const QDateTime time = QFileInfo(minutes).lastModified();
             writeAll(minutes, *Archive::encodeMinutes(changed));
             // With the old time back, the minutes do not look newer than the summary, so
             // comparing those two dates would not show the change. The rollup has to notice
             // through the stamp it recorded for the minutes.
             setModified(minutes, time);
         },
         {false, true}},
        {"the day saved again by a version without rollups",
         [this] {
             for (const char* kind : {"minutes", "events", "summary"}) {
                 const QString path = file(kMarked, kind);
                 const QByteArray bytes = readAll(path);
                 // Removed first, so that writeAll creates a new file rather than refilling the
                 // old one.
                 ASSERT_TRUE(QFile::remove(path));
                 writeAll(path, bytes);
             }
         },
         {false, false}},
        {"summary removed", [this] { ASSERT_TRUE(QFile::remove(file(kMarked, "summary"))); },
         {false, true}},
        {"events removed", [this] { ASSERT_TRUE(QFile::remove(file(kMarked, "events"))); },
         {true, false}},
        {"the folder copied back", [this] {
             QTemporaryDir copy;
             for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                 const QString path = folder + "/" + name;
                 const QDateTime time = QFileInfo(path).lastModified();
                 // Moving the file out and copying it back gives a different file with the same
                 // name, bytes and modification time. The listing includes the rollup, so it
                 // returns with its marks, but the day files it recorded are gone.
                 ASSERT_TRUE(QFile::rename(path, copy.filePath(name)));
                 ASSERT_TRUE(QFile::copy(copy.filePath(name), path));
                 setModified(path, time);
             }
         },
         {false, false}},
    };
    build(kMarked - 1, kLast);  // the first day is only partly in "all"
    const QString pristine = temp.filePath("pristine");
    // Sets the built folder aside untouched. Each change below starts from a copy of it, so none
    // sees what an earlier one did.
    ASSERT_TRUE(QDir().rename(folder, pristine));
    for (const Change& change : changes) {
        SCOPED_TRACE(change.label);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& name : QDir(pristine).entryList(QDir::Files)) {
            ASSERT_TRUE(QFile::copy(pristine + "/" + name, folder + "/" + name));
            // QFile::copy does not carry the modification time over, and the order of ages between
            // minutes and summary matters for rolling up.
            setModified(folder + "/" + name, QFileInfo(pristine + "/" + name).lastModified());
        }
        // Copies are other files: rolled up anew, then marked.
        settle();
        ASSERT_TRUE(open()->updateRollups(std::numeric_limits<size_t>::max()));
        ASSERT_EQ(rolledDays(kMarked), (std::vector<int64_t>{kMarked - 1, kMarked, kLast}));
        markRollup(kMarked);
        const Marks marked = marksShown();
        // The marks must show before the change; otherwise finding them gone afterwards would
        // prove nothing.
        ASSERT_TRUE(marked.buckets && marked.events);

        // File times move in ticks of some milliseconds on common kernels. A rewrite within the
        // same tick could leave a stamp equal to the recorded one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later clock tick than the copies
        change.apply();
        const Marks marks = marksShown();
        EXPECT_EQ(marks.buckets, change.left.buckets);
        EXPECT_EQ(marks.events, change.left.events);

        // The next save's look puts the rollup right, and it answers as the files do.
        settle();
        ASSERT_TRUE(open()->updateRollups(std::numeric_limits<size_t>::max()));
        const Marks after = marksShown();
        // Rolling up reads the day files again, which never held the marks, so a mark still
        // showing would mean the old rollup was kept.
        EXPECT_FALSE(after.buckets || after.events);
        expectDayFilesAnswer(change.label, 2);
    }
}

TEST_F(HistoryRollupTest, DamagedForeignOrNewerRollupsAreNoRollups) {
    // These four days all lie in block 312, so there is a single rollup file to damage.
    build(kLast - 3, kLast);
    const QString path = rollup(kLast);
    const QByteArray good = readAll(path);
    // A well-formed rollup, but sealed for block 313 and then stored under the name of block 312.
    const auto other = *HistoryRollup::encode(HistoryRollup::blockOf(kLast) + 1, {});
    QByteArray newer = good;
    // Nothing is sealed anew after this byte changes, so the header alone has to show that the
    // format is newer.
    newer[8] = 2;  // the format version
    struct Damage {
        const char* label;
        std::function<void()> apply;
        bool rewritten;  // by the next save's look; else left as it stands
    };
    const std::vector<Damage> damages{
        {"cut short", [&] { writeAll(path, good.left(good.size() - 9)); }, true},
        {"a byte flipped",
         [&] {
             QByteArray flipped = good;
             flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
             writeAll(path, flipped);
         },
         true},
        {"longer", [&] { writeAll(path, good + "x"); }, true},
        {"empty", [&] { writeAll(path, {}); }, true},
        {"another block's", [&] { writeAll(path, other); }, true},
        {"a newer format", [&] { writeAll(path, newer); }, false},
        {"a folder", [&] { ASSERT_TRUE(QFile::remove(path) && QDir().mkdir(path)); }, false},
        {"a pipe", [&] { ASSERT_TRUE(QFile::remove(path) && ::mkfifo(QFile::encodeName(path), 0600) == 0); }, false},
        {"a link to a rollup elsewhere",
         [&] {
             // The target lies outside the folder. A write through the link would change it, which
             // the check after the loop would see.
             writeAll(temp.filePath("outside.bin"), good);
             ASSERT_TRUE(QFile::remove(path) && QFile::link(temp.filePath("outside.bin"), path));
         },
         false},
    };
    const auto ask = [&] {
        return open()->query(TimelineRangeSelection{TimelineRangePreset::all, {}, {}}, dayAt(kLast + 1),
                             QTimeZone("Europe/Berlin"));
    };
    // One answer serves for all the damages, since the loop changes the rollup and never a day
    // file.
    const TimelineSnapshot truth = withoutRollups(ask);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        // One of these two calls clears whatever the last round left: remove takes files, links
        // and pipes, rmdir the empty folder, and the other just fails. Without them, writeAll
        // would block on the pipe or write through the link.
        QFile::remove(path);
        QDir().rmdir(path);
        writeAll(path, good);
        markRollup(kMarked);
        damage.apply();
        // Taken before the query and the update, so that the comparison below covers both.
        const FileStamp damaged = HistoryArchiveFiles::stamp(path);
        // The query must also come back at all: opening a pipe for reading waits for a writer, and
        // there is none.
        expectSame(ask(), truth, damage.label);

        // True even where the rollup is left as it stands: something that may not be replaced does
        // not count as work still to do. No wait is needed, as the day files have been settled
        // since build().
        EXPECT_TRUE(open()->updateRollups(std::numeric_limits<size_t>::max()));
        if (damage.rewritten) {
            EXPECT_EQ(rolledDays(kLast), (std::vector<int64_t>{kLast - 3, kLast - 2, kLast - 1, kLast}));
            expectSame(ask(), truth, std::string(damage.label) + ", rewritten");
        } else {
            // Never written through, nor moved: whatever stands there is not ours to judge.
            EXPECT_EQ(HistoryArchiveFiles::stamp(path), damaged);
        }
    }
    EXPECT_EQ(readAll(temp.filePath("outside.bin")), good);
}

TEST_F(HistoryRollupTest, SavesRollUpSettledPastDaysAFewBlocksAtATime) {
    // Taken from the real clock, because updateRollups is given no time of its own to work with.
    const int64_t today = HistoryTime::floorDiv(QDateTime::currentMSecsSinceEpoch(), 86400000);
    const int64_t block = HistoryRollup::blockOf(today);
    // Three blocks before today's, and today.
    const std::vector<int64_t> days{HistoryRollup::firstDay(block - 3), HistoryRollup::firstDay(block - 2) + 5,
                                    HistoryRollup::firstDay(block - 1) + 63, today};
    {
        auto archive = open();
        // A minute is far longer than the test needs between saving and asking, so the files
        // surely count as unsettled.
        archive->setCacheSettleTime(60'000);
        for (int64_t day : days) archive->stage(MinuteBucket(dayAt(day, 1), 10, 20, MemoryPressureLevel::normal, 0, 40));
        ASSERT_TRUE(archive->save());
        // Just written: nothing settled yet.
        EXPECT_FALSE(archive->updateRollups(std::numeric_limits<size_t>::max()));
        EXPECT_TRUE(QDir(folder).entryList({"rollup-*"}).isEmpty());
    }
    settle();
    auto archive = open();
    // Newest first, one block a call.
    EXPECT_FALSE(archive->updateRollups(1));
    EXPECT_EQ(rolledDays(days[2]), std::vector<int64_t>{days[2]});
    EXPECT_TRUE(rolledDays(days[1]).empty());
    EXPECT_FALSE(archive->updateRollups(1));
    EXPECT_TRUE(archive->updateRollups(1));
    EXPECT_EQ(rolledDays(days[0]), std::vector<int64_t>{days[0]});
    // Today is never rolled up.
    EXPECT_FALSE(QFile::exists(rollup(today)) && !rolledDays(today).empty());
    // A limit of 0 allows no work, so true can only mean that none was found.
    EXPECT_TRUE(archive->updateRollups(0));  // nothing left to do

    // A past day saved again: its rollup follows once the files settle. A day whose summary is older
    // than its minutes is not rolled up at all; the rest of its block is.
    archive->setCacheSettleTime(60'000);  // the save's own look finds them unsettled
    // This day already has a minute at 01:00; this one at 02:00 gives it a second hour, which is
    // how the new rollup is told from the old one below.
    archive->stage(MinuteBucket(dayAt(days[1], 2), 30, 40, MemoryPressureLevel::critical, 1, 60));
    archive->stage(MinuteBucket(dayAt(days[1] + 1, 2), 30, 40, MemoryPressureLevel::critical, 1, 60));
    ASSERT_TRUE(archive->save());
    archive->setCacheSettleTime(settleMSecs);
    // Makes the summary a minute older than the minutes it should sum up, so it cannot be taken to
    // describe them.
    setModified(file(days[1] + 1, "summary"), QFileInfo(file(days[1] + 1, "minutes")).lastModified().addSecs(-60));
    settle();
    EXPECT_TRUE(archive->updateRollups(std::numeric_limits<size_t>::max()));
    const auto rolledAgain = rolled(days[1]);
    // Just days[1]: the neighbour with the outdated summary is left out, and the update above
    // still returned true without it.
    ASSERT_EQ(rolledAgain.size(), 1u);
    EXPECT_EQ(rolledAgain[0].summary.hours.size(), 2u);
    EXPECT_EQ(rolledAgain[0].summaryStamp, HistoryRollup::recorded(HistoryArchiveFiles::stamp(file(days[1], "summary"))));

    // A copy that does not hold the folder writes no rollup.
    ASSERT_TRUE(QFile::remove(rollup(days[0])));
    // `archive` is still alive and holds the folder. The second one finds a rollup missing,
    // reports nothing to do and leaves it missing.
    EXPECT_TRUE(open()->updateRollups(std::numeric_limits<size_t>::max()));
    EXPECT_FALSE(QFile::exists(rollup(days[0])));
}

// ---- the file ----

HistoryRollup::Day sampleDay(int64_t number) {
    HistoryRollup::Day day;
    day.number = number;
    day.minutesStamp = FileStamp{FileStamp::Kind::regular, 0, 77, 1234, 1700000000, 5, 1700000001, 999999999};
    day.summaryStamp = day.minutesStamp;
    // The three stamps differ from one another in inode or size, so a reader that mixed them up
    // would not compare equal.
    day.summaryStamp.inode = 78;
    day.eventsStamp = day.minutesStamp;
    day.eventsStamp.size = 0;
    const int64_t start = number * 86400000;
    day.summary.quarters = std::vector<ChartPoint>{
        {start, start + 900000, 12.5, 30, MemoryPressureLevel::normal, 0.5, 40, 15, 900},
        {start + 900000, start + 1800000, -0.0, 0, MemoryPressureLevel::critical, -0.0, 0, 0, 0},
        // Not where the one before ended, nor a quarter long, more samples than a byte holds, and
        // covering other than 60 s each.
        {start + 2700001, start + 2700002, 1e-300, 100, MemoryPressureLevel::warning, 1e300, 99.99, 300, 12.25},
    };
    // A regular record beside the odd ones above: 60 samples covering 3600 s, which is 60 s each.
    day.summary.hours = {{start, start + 3600000, 33.3, 44.4, MemoryPressureLevel::warning, 1, 2, 60, 3600}};
    // Two stretches with a gap between them, so coverage has to be kept as a list and not as one
    // span.
    day.summary.coverage = {DateInterval(HistoryTime::fromMSecs(start), HistoryTime::fromMSecs(start + 1800000)),
                    DateInterval(HistoryTime::fromMSecs(start + 2700001), HistoryTime::fromMSecs(start + 2700002))};
    QString lone = QStringLiteral("x");
    // Going through UTF-8 would replace this character, so the name has to be stored by its UTF-16
    // units.
    lone.append(QChar(0xDC00));  // a lone surrogate, as Qt's reader keeps it
    // Variant 10 brings three culprits, one with an empty name, and variant 3 none. The third
    // event has a null id, negative counts and the largest 64-bit value.
    day.events = {event(HistoryTime::fromMSecs(start + 61), 10), event(HistoryTime::fromMSecs(start + 62), 3),
                  LagEvent(QUuid(), HistoryTime::fromMSecs(start + 63), LagEventKind::swapJump, -7, 0,
                           MemoryPressureLevel::normal, 0, 0, 0, {LagCulprit(lone, 0, -3, -1, ~uint64_t{0}, true)})};
    day.dropped = 2;
    return day;
}

TEST(HistoryRollupFile, KeepsEveryValueExactly) {
    // Block -1 holds the days before 1970.
    for (int64_t block : {int64_t{312}, int64_t{-1}}) {
        // The first and last day of the block. For block -1 these are days -64 and -1, so numbers
        // below zero must survive too.
        const std::vector<HistoryRollup::Day> days{sampleDay(HistoryRollup::firstDay(block)),
                                                   sampleDay(HistoryRollup::firstDay(block) + 63)};
        const auto bytes = HistoryRollup::encode(block, days);
        ASSERT_TRUE(bytes);
        const auto back = HistoryRollup::decode(*bytes, block);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, days);
        // The comparison above cannot see a lost sign, since -0.0 == 0.0, so the signs are checked
        // on their own.
        EXPECT_TRUE(std::signbit((*back)[0].summary.quarters->at(1).cpuAvg));
        EXPECT_TRUE(std::signbit((*back)[0].events[0].swapDeltaGB));
        EXPECT_EQ((*back)[0].events[2].culprits[0].name.size(), 2);
        // Good bytes are still refused when asked for as another block, which keeps a misnamed
        // file from answering.
        EXPECT_FALSE(HistoryRollup::decode(*bytes, block + 1));
    }

    // Missing quarters must come back as missing, not as an empty list.
    HistoryRollup::Day noQuarters = sampleDay(0);
    noQuarters.summary.quarters.reset();
    EXPECT_EQ(HistoryRollup::decode(*HistoryRollup::encode(0, {noQuarters}), 0), std::vector{noQuarters});
    // A rollup without days is valid and decodes to an empty list, which is different from a
    // refusal.
    EXPECT_EQ(HistoryRollup::decode(*HistoryRollup::encode(0, {}), 0), std::vector<HistoryRollup::Day>{});

    // What cannot be kept exactly is not written.
    const std::vector<std::pair<const char*, std::function<void(HistoryRollup::Day&)>>> unwritable{
        {"not finite", [](HistoryRollup::Day& d) { d.summary.hours[0].cpuAvg = std::numeric_limits<double>::infinity(); }},
        {"a time no calendar reaches", [](HistoryRollup::Day& d) { d.summary.hours[0].end = int64_t{1} << 60; }},
        {"a negative count", [](HistoryRollup::Day& d) { d.summary.hours[0].sampleCount = -1; }},
        {"an event's NaN", [](HistoryRollup::Day& d) { d.events[0].avgCPU = std::nan(""); }},
        {"a day of another block", [](HistoryRollup::Day& d) { d.number = 64; }},
    };
    for (const auto& [label, spoil] : unwritable) {
        // A fresh sample for each case, so that a refusal can come from one spoiled value alone.
        HistoryRollup::Day day = sampleDay(0);
        spoil(day);
        EXPECT_FALSE(HistoryRollup::encode(0, {day})) << label;
    }
    // Days must ascend within a rollup.
    EXPECT_FALSE(HistoryRollup::encode(0, {sampleDay(1), sampleDay(0)}));  // out of order
}

TEST(HistoryRollupFile, AnyDamageReadsAsNoRollup) {
    const QByteArray bytes = *HistoryRollup::encode(0, {sampleDay(0), sampleDay(9)});
    // Every cut, and every byte changed: the header or the checksum tells.
    for (qsizetype length = 0; length < bytes.size(); ++length)
        ASSERT_FALSE(HistoryRollup::decode(bytes.left(length), 0)) << "cut at " << length;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        QByteArray flipped = bytes;
        // Flips a single bit, the smallest change a byte can have.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        ASSERT_FALSE(HistoryRollup::decode(flipped, 0)) << "byte " << at;
    }
    EXPECT_FALSE(HistoryRollup::isNewerFormat(bytes));

    // Bodies that pass the checksum but not the reader: counts beyond what the rest holds, values
    // no record takes. None may allocate what the file does not back, or read past it.
    QByteArray body;
    // Finds the header's length by trial: cut that many bytes off, seal the rest, and see whether
    // the whole file comes back. This way the test needs no fixed header size, as long as it is
    // below 100 bytes.
    for (qsizetype header = 0; header < 100 && body.isEmpty(); ++header)
        if (HistoryRollup::seal(0, bytes.mid(header)) == bytes) body = bytes.mid(header);
    ASSERT_FALSE(body.isEmpty());
    // Overwrites bytes in a copy of the body without changing its length, so what follows stays in
    // place.
    const auto patched = [&](qsizetype at, QByteArray with) { return QByteArray(body).replace(at, with.size(), with); };
    // A body starts with a four-byte count of names. With that at zero, the next four bytes count
    // the days, lowest byte first, so "\x01\0\0\0" announces one day. The explicit lengths keep
    // the zero bytes, at which a plain string would end.
    const std::vector<std::pair<const char*, QByteArray>> bodies{
        {"no body", {}},
        {"a name count of four billion", patched(0, QByteArray("\xff\xff\xff\xff", 4))},
        {"a day count of four billion", QByteArray(4, '\0') + QByteArray("\xff\xff\xff\xff", 4)},
        {"a byte more", body + '\0'},
        {"one day of nothing", QByteArray(4, '\0') + QByteArray("\x01\0\0\0", 4)},
    };
    for (const auto& [label, crafted] : bodies) {
        // seal() adds a matching header and checksum, so the refusal has to come from the reader's
        // own checks on the counts and lengths.
        ASSERT_FALSE(HistoryRollup::decode(HistoryRollup::seal(0, crafted), 0)) << label;
    }
    // The untouched body, sealed the same way, is accepted, so the refusals above are due to what
    // was changed.
    EXPECT_TRUE(HistoryRollup::decode(HistoryRollup::seal(0, body), 0));
}

}  // namespace
