#pragma once
// The live timeline of the last 24 hours: samples folded into minute buckets, the lag events of the
// same window, and the history archive that every closed minute and every event is staged in.
// Not thread-safe: the lag monitor's queue makes every call.

#include "lag/LagEvent.h"
#include "lag/LagSample.h"
#include "lag/TimelineBuckets.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineRange.h"
#include "lag/TimelineSnapshot.h"
#include "metrics/MemoryMetrics.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class LagTimelineStore {
public:
    // The only version of the older single-file timeline that is imported.
    static constexpr int64_t fileVersion = 1;
    static constexpr double defaultRetention = 86400;
    static constexpr int64_t defaultMaxEvents = 300;

    // `fileURL`: the older timeline file; the archive's folder and the import marker sit beside it.
    // Absent: everything stays in memory and every save fails. Reads nothing itself (the archive
    // reads its index). `writer` writes the archive's files.
    explicit LagTimelineStore(std::optional<QString> fileURL, double retention = defaultRetention,
                              int64_t maxEvents = defaultMaxEvents,
                              std::shared_ptr<HistoryFileWriter> writer = atomicFileWriter());
    LagTimelineStore(const LagTimelineStore&) = delete;
    LagTimelineStore& operator=(const LagTimelineStore&) = delete;

    // "<data folder>/Vantorix/lag_timeline.json"; absent when the platform names no data folder.
    static std::optional<QString> defaultFileURL();
    // Whole minutes since 1970, whatever the time zone.
    static QDateTime minuteStart(const QDateTime& time);

    const std::optional<QString>& fileURL() const { return fileURL_; }
    double retention() const { return retention_; }
    int64_t maxEvents() const { return maxEvents_; }
    // Closed minutes, oldest first.
    const std::vector<MinuteBucket>& buckets() const { return buckets_; }
    // In the order added (time order after loading).
    const std::vector<LagEvent>& events() const { return events_; }
    // Something was staged since the last successful save.
    bool isDirty() const { return isDirty_; }

    // Folds the sample into the minute of its time; true when it closed the one open before. The
    // wall clock may jump either way: a sample of another minute closes the open one at once, but
    // a minute already recorded (closed in this run or on disk) is never reopened, so its bucket
    // stays as it was and the sample goes unrecorded.
    bool add(const LagSample& sample);
    // Appends, stages, prunes at the event's time.
    void add(const LagEvent& event);
    // Drops what lies before now − retention, then the earliest events beyond the cap. Memory only.
    void prune(const QDateTime& now);
    // Writes what was staged; the open minute is not part of it.
    bool save();
    // Why the last save failed, for a person (the file and the reason); empty after one that worked.
    const QString& saveFailureReason() const { return archive_.saveFailureReason(); }

    // The archive's answer, plus the error of an older file that could not be imported while that
    // file is still there and unchanged.
    // `stop` as the archive's query takes it.
    TimelineSnapshot query(const TimelineRangeSelection& selection,
                           const QDateTime& now = QDateTime::currentDateTimeUtc(),
                           const QTimeZone& zone = QTimeZone::systemTimeZone(), const platform::StopToken& stop = {});

    // Once, before the first sample: imports the older file unless its marker says it was, then
    // refills the last 24 hours from the archive.
    void load(const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The older file exists but could not be read or imported in full. Cleared when the file is
    // gone, or changed and then imported cleanly (checked again at each query while set).
    bool legacyImportFailed() const { return legacyError_.has_value(); }

private:
    // What the last failed import saw of the file, to notice when it changes.
    struct LegacyFileStamp {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const LegacyFileStamp&) const = default;
    };

    void closeCurrentBucket();
    bool isRecorded(const QDateTime& minute);
    // One import attempt. `replaceLists` at load: the imported lists become the store's.
    void importLegacy(bool replaceLists);
    void recheckLegacyImport();
    std::optional<LegacyFileStamp> legacyStamp() const;
    void reloadFromArchive(const QDateTime& now, const QTimeZone& zone);

    std::optional<QString> fileURL_;
    double retention_;
    int64_t maxEvents_;
    std::vector<MinuteBucket> buckets_;
    std::vector<LagEvent> events_;
    bool isDirty_ = false;
    TimelineHistoryArchive archive_;

    std::optional<QDateTime> curStart_;
    double curSum_ = 0;
    double curMax_ = 0;
    int64_t curCount_ = 0;
    MemoryPressureLevel curPressure_ = MemoryPressureLevel::normal;
    double curSwap_ = 0;
    double curMem_ = 0;
    // The minutes recorded on one UTC day (the last one a sample fell in), as msecs since 1970.
    QString recordedDay_;
    std::set<int64_t> recordedMinutes_;

    std::optional<LegacyFileStamp> legacyError_;
};
