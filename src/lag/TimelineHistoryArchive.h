#pragma once
// The on-disk lag history: every closed minute and every lag event, in files partitioned by UTC
// day ("<day>.minutes.json", "<day>.events.json", "<day>.summary.json") with an "index.json", in
// the folder "lag_timeline.history" beside the older timeline file. A day is named by its day key,
// the decimal number of whole UTC days since 1970.
//
// The archive stages closed minutes and events by UTC day and saves each staged day's three files
// and then the index, each atomically; queries answer any range as chart buckets with coverage,
// events and a storage-error flag. One archive per process, used from one thread (the lag
// monitor's queue); a lock file keeps a second running copy from writing the same folder.
//
// The static functions turn minutes into chart buckets, merge chart buckets into coarser spans,
// thin long lists for drawing and tidy covered intervals; they hold no state and touch no files.

#include "lag/ChartFold.h"
#include "lag/HistoryArchiveFiles.h"
#include "lag/HistorySaveFailure.h"
#include "lag/LagEvent.h"
#include "lag/TimelineBuckets.h"
#include "lag/TimelineRange.h"
#include "platform/StopToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

struct TimelineSnapshot;
namespace HistoryRollup {
struct Day;
}

class TimelineHistoryArchive {
public:
    static constexpr int64_t daySeconds = 86400;
    // The most buckets a chart receives.
    static constexpr size_t bucketCap = 2000;

    // Day keys name days from 1900 up to the year 9999; anything else is not a day.
    static constexpr int64_t firstDayNumber = -25567;
    static constexpr int64_t lastDayNumber = 2932896;

    // What a day holds that is staged and not yet saved.
    struct Day {
        std::vector<MinuteBucket> buckets;
        std::vector<LagEvent> events;
    };

    // The minutes file a summary was built from: its size and content checksum. File times alone
    // cannot tell a stale summary (a copied folder or a clock change reorders them). Also the file
    // as it stood once written (minutesStampText): while the same file stands there unchanged, the
    // summary describes it without the minutes being read for their checksum.
    struct MinutesSource {
        int64_t bytes = 0;
        QString checksum;  // contentChecksum of the file's bytes
        QString stamp;     // empty where not recorded (older files)
        bool operator==(const MinutesSource&) const = default;
    };

    // A day's summary: its minutes at three coarser steps and the stretches they cover.
    struct Summary {
        std::optional<std::vector<TimelineChartBucket>> quarters;  // 900-s steps; older files lack it
        std::vector<TimelineChartBucket> hours;
        std::vector<TimelineChartBucket> days;
        std::vector<DateInterval> coverage;
        // "minutesBytes", "minutesChecksum" (older files lack them) and "minutesStamp" (older
        // files lack it, older versions skip it).
        std::optional<MinutesSource> source;

        // Read with decodeSummary.
        std::optional<QJsonObject> toJson() const;
        bool operator==(const Summary&) const = default;
    };

    // "index.json".
    struct Manifest {
        int64_t version = 1;
        std::optional<QDateTime> firstRecordedAt;
        std::optional<std::vector<QString>> partitions;  // day keys, as written

        std::optional<QJsonObject> toJson() const;
        // "version" is required; the others may be missing.
        static std::optional<Manifest> fromJson(const QJsonValue& value);
        bool operator==(const Manifest&) const = default;
    };

    // The version of the index this program writes. An index of a newer version makes the archive
    // read-only: another version's files are never rewritten.
    static constexpr int64_t formatVersion = 1;

    // `timelineFile` is the older timeline file; the archive folder sits beside it. Reads the index
    // and, when no other copy holds the folder, removes what interrupted saves left behind (see
    // isInterruptedSave) and nothing else; never fails (trouble sets hasError).
    explicit TimelineHistoryArchive(const std::optional<QString>& timelineFile,
                                    std::shared_ptr<HistoryFileWriter> writer = atomicFileWriter());
    ~TimelineHistoryArchive();
    TimelineHistoryArchive(const TimelineHistoryArchive&) = delete;
    TimelineHistoryArchive& operator=(const TimelineHistoryArchive&) = delete;

    // Adds a closed minute, or an event, to the staged data of its UTC day. A record whose time
    // lies outside the sane years or that holds a number JSON cannot hold is dropped and counted.
    void stage(const MinuteBucket& minute);
    void stage(const LagEvent& event);

    // Writes every staged day (merged with what its files hold) and then the index. True when
    // everything was written; a day that failed stays staged for the next save. An unreadable day
    // file is never overwritten: it is kept beside under a new name ("….unreadable") and the day
    // is saved afresh; so is anything but a regular file in a file's place (a link, a pipe, a
    // folder), never read or written through. A day written before whose minutes or events file is
    // gone is written afresh from what is staged. Each such file is named once on stderr. A failure to write is named (saveFailure, and once on stderr)
    // until a save succeeds.
    bool save();

    // The minute starts (milliseconds since 1970) the day already holds, on disk or staged. A
    // damaged minutes file counts as none: it is kept aside, never overwritten.
    std::set<int64_t> recordedMinutes(const QString& key) const;

    // Chart buckets of the range at its resolution, with coverage, events and the storage flag.
    // Writes nothing; may fill firstRecordedAt and set hasError. Once `stop` says so, no more days
    // are read: the answer is to be dropped.
    TimelineSnapshot query(const TimelineRangeSelection& selection, const QDateTime& now,
                           const QTimeZone& calendar = QTimeZone::systemTimeZone(),
                           const platform::StopToken& stop = {});
    // Finds the earliest recorded time on disk when it is not known yet.
    void recoverFirstRecordedAt();

    void markLegacyReadError() { legacyReadError_ = true; }
    // Writes another file of the folder (the older file's import marker) as the day files are
    // written, only while this copy holds the folder; false when it could not.
    bool writeFile(const QString& name, const QByteArray& bytes);

    // Queries keep what they read of whole days (checked summaries, decoded events) and the folder
    // listing while the stamps of the files (and the folder) stay the same. A file changed within this time before a query may have changed again
    // within the same clock tick, so it is read afresh next time too. Tests shorten it.
    static constexpr int64_t defaultCacheSettleMSecs = 2000;
    // About 16 kB a day of full minutes: a year answers from memory (some 6 MB), while older days
    // of a longer range are read afresh each time.
    static constexpr size_t maxCachedDays = 400;
    void setCacheSettleTime(int64_t msecs) { cacheSettleMSecs_ = msecs; }

    // Brings the rollups (HistoryRollup.h) of the days before today (UTC) up to date with their
    // files, rewriting at most `maxBlocks` of them; true when none is left behind. Only the copy that
    // holds the folder writes, and a rollup that cannot be written is no failure: the day files hold
    // everything. Each save does a few blocks.
    bool updateRollups(size_t maxBlocks);
    static constexpr size_t rollupBlocksPerSave = 4;

    bool isDirty() const { return !pending_.empty(); }
    const std::optional<QString>& directory() const { return files_.directory(); }
    const std::map<QString, Day>& pending() const { return pending_; }
    const std::set<QString>& committed() const { return committed_; }
    const std::optional<QDateTime>& firstRecordedAt() const { return firstRecordedAt_; }
    bool hasError() const { return hasError_; }
    // Why the last save could not write, until one succeeds.
    const std::optional<HistorySaveFailure>& saveFailure() const { return saveFailure_; }
    // The same for a person: the file and the reason (failureReason); empty while saving works.
    const QString& saveFailureReason() const { return saveFailureReason_; }
    bool legacyReadError() const { return legacyReadError_; }
    // Records left out: staged with an impossible time or number, or read with an impossible time.
    int64_t droppedRecords() const { return droppedRecords_; }
    // The index belongs to a newer version of the program; nothing is written.
    bool isReadOnly() const { return newerVersion_; }

    // The day key of a time: floor(seconds since 1970 / 86400) in decimal.
    static QString key(const QDateTime& time);
    // The day number of a key in canonical form ("0", "20000", "-1"); nothing for "+5", "05",
    // "1e3", " 7", "-0" or a number outside the days of the sane years, so one day never has two
    // names.
    static std::optional<int64_t> dayNumber(const QString& key);
    // [k × 86400 s, (k + 1) × 86400 s) since 1970.
    static DateInterval dayInterval(int64_t dayNumber);

    // A minute as a chart point: 60 s long, one sample, 60 covered seconds.
    static TimelineChartBucket chartBucket(const MinuteBucket& minute);

    // The summary of one day's minutes (merged, ascending): quarter hours, hours and the UTC day,
    // and the coverage.
    static Summary summary(const std::vector<MinuteBucket>& minutes);

    // Groups buckets by the start of the span each falls in (floor(start / step) × step since 1970,
    // or the calendar day holding it when the resolution is day and a calendar is given) and merges
    // each group: counts and covered seconds summed, the CPU average weighted by count, highest
    // maximum and pressure, swap and memory of the bucket that ends last. `step` defaults to the
    // resolution's seconds. Ascending by start.
    static std::vector<TimelineChartBucket> aggregate(const std::vector<TimelineChartBucket>& buckets,
                                                      TimelineResolution resolution,
                                                      const std::optional<QTimeZone>& calendar = std::nullopt,
                                                      std::optional<double> step = std::nullopt);
    // At most `bucketCap` buckets: longer lists are merged in consecutive groups of
    // ceil(n / cap), swap and memory taken from each group's last bucket.
    static std::vector<TimelineChartBucket> limit(std::vector<TimelineChartBucket> buckets);
    // Ascending, disjoint intervals; touching ones join.
    static std::vector<DateInterval> mergeCoverage(std::vector<DateInterval> intervals);
    // The stretches the minutes cover.
    static std::vector<DateInterval> coverage(const std::vector<MinuteBucket>& minutes);

    // One bucket per start, the later in the list winning, ascending by start.
    static std::vector<MinuteBucket> merged(const std::vector<MinuteBucket>& minutes);
    // One event per id, the later in the list winning, ascending by time.
    static std::vector<LagEvent> merged(std::vector<LagEvent> events);

    // The files' JSON text: compact, nothing when a number cannot be written.
    static std::optional<QByteArray> encodeMinutes(const std::vector<MinuteBucket>& minutes);
    static std::optional<QByteArray> encodeEvents(const std::vector<LagEvent>& events);
    static std::optional<QByteArray> encodeSummary(const Summary& summary);
    static std::optional<QByteArray> encodeManifest(const Manifest& manifest);
    // All or nothing: one bad element fails the whole file. Minutes and summaries are read in place:
    // text handed over (moved in) is not copied.
    static std::optional<std::vector<MinuteBucket>> decodeMinutes(QByteArray json);
    // Events are read leniently, as each event is: an event whose time lies outside the sane years
    // is left out and counted in `dropped`; an event that cannot be read at all fails the file.
    static std::optional<std::vector<LagEvent>> decodeEvents(const QByteArray& json, int64_t* dropped = nullptr);
    // "hours", "days" and "coverage" are required, "quarters" is not.
    static std::optional<Summary> decodeSummary(QByteArray json);
    static std::optional<Manifest> decodeManifest(const QByteArray& json);

    // A stable 64-bit checksum of file content, as 16 hexadecimal digits; built piece by piece, so
    // a file can be checked without holding it whole.
    class Checksum {
    public:
        void add(const char* data, size_t size);
        QString finish() const;

    private:
        void word(uint64_t value);
        uint64_t hash_ = 0x165667B19E3779F9ULL;
        uint64_t size_ = 0;
        unsigned char pending_[8] = {};
        int pendingBytes_ = 0;
    };
    static QString contentChecksum(const QByteArray& bytes);
    // Which regular file stands under a name and how it last changed: its inode, size, and its
    // modification and status-change times to the nanosecond. Any write to it or replacement of it
    // moves the change time, which no program sets back; a copy is another inode. Empty for
    // anything but a regular file.
    static QString minutesStampText(const FileStamp& stamp);

    // Size limits of the files: many times what a full day holds. A bigger file is damaged.
    static constexpr qint64 maxDayFileBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxEventsFileBytes = 128 * 1024 * 1024;
    static constexpr qint64 maxIndexFileBytes = 32 * 1024 * 1024;

    // Names in the folder besides the day files (and the older file's import marker,
    // LegacyTimelineFile::markerFileName).
    static inline const QString indexName = QStringLiteral("index.json");
    static inline const QString lockName = QStringLiteral("archive.lock");
    static inline const QString unreadableSuffix = QStringLiteral(".unreadable");

    // A file an atomic write left behind when the process died before it was renamed into place:
    // the staging name of one of our files (".index.json.vantorix-saving-GHSWUZ", see
    // platform::stagingName),
    // with or without QSaveFile's own tail of six letters or digits. Older versions wrote
    // "index.json.GHSWUZ", which a person may as well have chosen: such names are left alone.
    static bool isInterruptedSave(const QString& name);
    // Older than this (or as far dated ahead, a clock set back), it is no save in progress.
    static constexpr int64_t interruptedSaveAgeMSecs = 60'000;

private:
    // The day keys named by the folder's files, and the keys of day files kept aside as unreadable,
    // among them those where what was kept is a link leading nowhere.
    struct DiskListing {
        std::vector<QString> keys;
        std::set<QString> setAside;
        std::set<QString> lostAside;
    };
    DiskListing diskKeys();
    std::vector<std::pair<int64_t, QString>> keys(const DiskListing& listing) const;
    void note(const QDateTime& time);
    void readManifest();
    // Why a save failed: how, the name of the file (empty: the folder itself), and what is in the
    // way where the kind does not say it all (platform::WriteCause).
    struct Failure {
        HistorySaveFailure kind = HistorySaveFailure::other;
        QString name;
        QString detail;
        bool operator==(const Failure&) const = default;
    };
    // The file system's reason why writing `bytes` to the name failed (with `error`, or as the
    // writer's last call did).
    Failure failureAt(const QString& path, int64_t bytes, int error = 0) const;
    // Nothing once the folder is ours for the life of the process, else why not.
    std::optional<Failure> takeLock();
    void removeInterruptedSaves();
    bool saveDay(const QString& key, const Day& day);
    // Renames an unreadable file, or whatever else has its name (a link itself, a pipe, a folder), to
    // a free name beside it, and says so once on stderr: `found` is what had the name; whether what
    // the file held is lost follows from it. The name it took; otherwise the failure is remembered
    // for the save's result.
    std::optional<QString> setAside(const QString& path, platform::Occupant found, const QString& problem = {});
    // The file was kept aside as unreadable, by this run or an earlier one.
    bool wasSetAside(const QString& path) const;
    // Through the writer, whatever but a regular file has the name kept aside first; a failure is
    // diagnosed and remembered for the save's result.
    bool write(const QString& path, const QByteArray& bytes);
    void say(const QString& line) const;
    bool failSave(const Failure& failure);
    void noteFailure(const Failure& failure);
    enum class ReadStatus { missing, ok, damaged };
    template <typename T>
    struct Read {
        ReadStatus status = ReadStatus::missing;
        T value{};
    };
    template <typename T, typename Decode>
    Read<T> readDay(const QString& key, DayFileKind kind, qint64 maxBytes, Decode decode) const;
    Read<std::vector<MinuteBucket>> readMinutes(const QString& key) const;
    // Events with impossible times are counted in `dropped`.
    Read<std::vector<LagEvent>> readEvents(const QString& key, int64_t* dropped) const;
    Read<Summary> readSummary(const QString& key) const;
    // `minutes`: the minutes file's stamp, taken before the summary was read.
    bool summaryIsCurrent(const QString& key, const Summary& summary, const FileStamp& minutes) const;
    // The summary was written after the minutes file it describes, as far as file times tell.
    static bool writtenAfterMinutes(const FileStamp& summary, const FileStamp& minutes);
    // A day as a rollup keeps it: nothing unless its three files stand settled (else `unsettled` is
    // set) and a query would answer it from its summary.
    std::optional<HistoryRollup::Day> rollUp(int64_t number, const QString& key, int64_t nowMSecs,
                                             bool* unsettled) const;
    // A day's summary as read, and whether it describes the minutes file; both stamps taken before
    // reading.
    struct CheckedSummary {
        FileStamp summaryStamp;
        FileStamp minutesStamp;
        ReadStatus status = ReadStatus::missing;
        bool current = false;
        SummaryPoints summary;
    };
    // A day's events file as read: its events merged, and how many were left out.
    struct DecodedEvents {
        FileStamp stamp;
        ReadStatus status = ReadStatus::missing;
        std::vector<LagEvent> events;
        int64_t dropped = 0;
    };
    struct CachedDay {
        std::shared_ptr<const CheckedSummary> summary;
        std::shared_ptr<const DecodedEvents> events;
    };
    // What one day gives a query, and what it read that may be kept.
    struct DayAnswer {
        std::vector<TimelineChartBucket> buckets;  // from the minutes
        // Or the summary's buckets, when it answers.
        std::shared_ptr<const CheckedSummary> summary;
        const std::vector<ChartPoint>* summaryPoints = nullptr;
        std::vector<DateInterval> coverage;
        std::vector<LagEvent> events;
        bool storageError = false;
        bool lostFiles = false;
        int64_t dropped = 0;
        CachedDay read;
    };
    // The days of the block's rollup, when a day of `days` would take a summary not kept in memory;
    // nothing when there is no such day or no usable rollup.
    std::vector<HistoryRollup::Day> rolledUp(int64_t block, std::span<const std::pair<int64_t, QString>> days,
                                             const DateInterval& interval, TimelineResolution resolution) const;
    // `rolled`: the day as a rollup holds it, if one does; what matches its files is taken from it.
    DayAnswer queryDay(int64_t number, const QString& key, const DateInterval& interval, TimelineResolution resolution,
                       const DiskListing& listing, bool keepable, int64_t startedMSecs,
                       HistoryRollup::Day* rolled) const;

    HistoryArchiveFiles files_;
    std::map<QString, Day> pending_;
    std::set<QString> committed_;
    bool legacyReadError_ = false;
    std::optional<QDateTime> firstRecordedAt_;
    bool hasError_ = false;
    bool newerVersion_ = false;
    int64_t droppedRecords_ = 0;
    platform::FileLock lock_;
    std::optional<HistorySaveFailure> saveFailure_;
    QString saveFailureReason_;
    std::optional<Failure> writeFailure_;  // the first of the save running
    std::optional<Failure> said_;          // on stderr, since saving last worked
    // Days this run wrote afresh after their minutes or events were gone.
    std::set<QString> lost_;
    // By day number. Only query() changes it, after its day readers have finished.
    std::map<int64_t, CachedDay> cache_;
    std::optional<std::pair<FileStamp, DiskListing>> listingCache_;
    int64_t cacheSettleMSecs_ = defaultCacheSettleMSecs;
    // Blocks whose rollup held all their days before today, with the day number of that today; a
    // save that writes one of its days forgets the block.
    std::map<int64_t, int64_t> rollupsChecked_;
};
