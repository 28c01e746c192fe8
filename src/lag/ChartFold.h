#pragma once
// TimelineHistoryArchive::aggregate one bucket at a time: the buckets added, in any order, give
// exactly what aggregate gives for the same list, while only one running total per span is held.
// A long range reads hundreds of thousands of buckets and needs a few thousand spans.

#include "lag/HistoryTime.h"
#include "lag/TimelineBuckets.h"
#include "lag/TimelineRange.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// A chart bucket with its times as milliseconds since 1970: what folding needs, without the cost of
// a QDateTime per time.
struct ChartPoint {
    int64_t start = 0;
    int64_t end = 0;
    double cpuAvg = 0;
    double cpuMax = 0;
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;
    double swapUsedGB = 0;
    double memUsedPercent = 0;
    int64_t sampleCount = 0;
    double coveredSeconds = 0;

    static ChartPoint of(const TimelineChartBucket& bucket);
    TimelineChartBucket bucket() const;
    bool operator==(const ChartPoint&) const = default;
};

// A day's summary as queries take it: its quarter hours (older files have none), its hours and the
// stretches it covers.
struct SummaryPoints {
    std::optional<std::vector<ChartPoint>> quarters;
    std::vector<ChartPoint> hours;
    std::vector<DateInterval> coverage;

    static SummaryPoints of(const std::optional<std::vector<TimelineChartBucket>>& quarters,
                            const std::vector<TimelineChartBucket>& hours, std::vector<DateInterval> coverage);
    // The buckets of a resolution: quarters at the day resolution where there are any, else hours.
    const std::vector<ChartPoint>& at(TimelineResolution resolution) const;
    bool operator==(const SummaryPoints&) const = default;
};

// Buckets merged into one: counts and covered seconds summed in the order added, the CPU average
// weighted by count, the highest maximum and pressure, swap and memory of the first bucket with the
// latest end.
class ChartMerge {
public:
    void add(const ChartPoint& point);
    TimelineChartBucket bucket(QDateTime start, QDateTime end) const;

private:
    bool empty_ = true;
    int64_t samples_ = 0;
    double weighted_ = 0;
    double cpuMax_ = 0;
    MemoryPressureLevel pressure_ = MemoryPressureLevel::normal;
    double covered_ = 0;
    int64_t latestEnd_ = 0;
    double swapUsedGB_ = 0;
    double memUsedPercent_ = 0;
};

class ChartFold {
public:
    // As aggregate's arguments: spans of `step` seconds (the resolution's by default) counted from
    // 1970, or the calendar's days at the day resolution when a valid calendar is given.
    ChartFold(TimelineResolution resolution, const std::optional<QTimeZone>& calendar,
              std::optional<double> step = std::nullopt);
    void add(const TimelineChartBucket& bucket) { add(ChartPoint::of(bucket)); }
    void add(const ChartPoint& point);
    // Ascending by start; the fold is empty afterwards.
    std::vector<TimelineChartBucket> finish();

private:
    int64_t stepMSecs_ = 0;
    std::optional<LocalCalendar::DayBounds> days_;
    std::map<int64_t, ChartMerge> spans_;
};
