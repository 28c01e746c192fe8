#pragma once
// The on-disk lag history: every closed minute and every lag event, in files partitioned by UTC
// day ("<day>.minutes.json", "<day>.events.json", "<day>.summary.json") with an "index.json", in
// the folder "lag_timeline.history" beside the older timeline file. A day is named by its day key,
// the decimal number of whole UTC days since 1970.
//
// The static functions turn minutes into chart buckets, merge chart buckets into coarser spans,
// thin long lists for drawing and tidy covered intervals; they hold no state and touch no files.

#include "lag/HistoryArchiveFiles.h"
#include "lag/TimelineBuckets.h"
#include "lag/TimelineRange.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <vector>

class TimelineHistoryArchive {
public:
    static constexpr int64_t daySeconds = 86400;
    // The most buckets a chart receives.
    static constexpr size_t bucketCap = 2000;

    // Day keys name days from 1900 up to the year 9999; anything else is not a day.
    static constexpr int64_t firstDayNumber = -25567;
    static constexpr int64_t lastDayNumber = 2932896;

    // A day's summary: its minutes at three coarser steps and the stretches they cover.
    struct Summary {
        std::optional<std::vector<TimelineChartBucket>> quarters;  // 900-s steps; older files lack it
        std::vector<TimelineChartBucket> hours;
        std::vector<TimelineChartBucket> days;
        std::vector<DateInterval> coverage;

        std::optional<QJsonObject> toJson() const;
        // "hours", "days" and "coverage" are required, "quarters" is not.
        static std::optional<Summary> fromJson(const QJsonValue& value);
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

    // The files' JSON text: compact, nothing when a number cannot be written.
    static std::optional<QByteArray> encodeMinutes(const std::vector<MinuteBucket>& minutes);
    static std::optional<QByteArray> encodeSummary(const Summary& summary);
    static std::optional<QByteArray> encodeManifest(const Manifest& manifest);
    // All or nothing: one bad element fails the whole file.
    static std::optional<std::vector<MinuteBucket>> decodeMinutes(const QByteArray& json);
    static std::optional<Summary> decodeSummary(const QByteArray& json);
    static std::optional<Manifest> decodeManifest(const QByteArray& json);

    // Size limits of the files: many times what a full day holds. A bigger file is damaged.
    static constexpr qint64 maxDayFileBytes = 16 * 1024 * 1024;
    static constexpr qint64 maxEventsFileBytes = 128 * 1024 * 1024;
    static constexpr qint64 maxIndexFileBytes = 32 * 1024 * 1024;
};
