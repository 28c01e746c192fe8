#pragma once
// The minute summary the timeline closes once a minute, and the chart point of any span made from
// minutes. Both are plain values with the JSON form the history files keep them in: every key
// required on reading, dates as seconds since 1970, unknown keys ignored.

#include "metrics/MemoryMetrics.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <optional>

// One wall-clock minute of samples: [start, start + 60 s).
struct MinuteBucket {
    QDateTime start;        // UTC, a whole minute
    double cpuAvg = 0;      // percent, mean of the minute's samples
    double cpuMax = 0;      // percent
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;  // highest of the minute
    double swapUsedGB = 0;  // at the minute's last sample
    double memUsedPercent = 0;  // at the minute's last sample

    MinuteBucket() = default;
    MinuteBucket(QDateTime start, double cpuAvg, double cpuMax, MemoryPressureLevel pressure, double swapUsedGB,
                 double memUsedPercent);

    // Nothing when a number is not finite or the start is invalid.
    std::optional<QJsonObject> toJson() const;
    // Nothing when a key is missing, a value has the wrong type, "pressure" is not 1, 2 or 4, or
    // the start lies outside any sane year.
    static std::optional<MinuteBucket> fromJson(const QJsonValue& value);

    bool operator==(const MinuteBucket&) const = default;
};

// One point of a history chart: a minute, a quarter hour, an hour or a day.
struct TimelineChartBucket {
    QDateTime start;
    QDateTime end;              // exclusive
    double cpuAvg = 0;          // weighted by sampleCount
    double cpuMax = 0;
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;
    double swapUsedGB = 0;      // of the latest merged bucket
    double memUsedPercent = 0;  // of the latest merged bucket
    int64_t sampleCount = 0;    // minute buckets merged into this one
    double coveredSeconds = 0;  // seconds of the span that have data

    TimelineChartBucket() = default;
    TimelineChartBucket(QDateTime start, QDateTime end, double cpuAvg, double cpuMax, MemoryPressureLevel pressure,
                        double swapUsedGB, double memUsedPercent, int64_t sampleCount, double coveredSeconds);

    std::optional<QJsonObject> toJson() const;
    // As MinuteBucket's, and "sampleCount" must be a whole number, not negative.
    static std::optional<TimelineChartBucket> fromJson(const QJsonValue& value);

    bool operator==(const TimelineChartBucket&) const = default;
};
