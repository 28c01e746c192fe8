#include "lag/TimelineBuckets.h"

#include "lag/HistoryJson.h"
#include "lag/JsonNumbers.h"

using namespace Qt::Literals::StringLiterals;

MinuteBucket::MinuteBucket(QDateTime start, double cpuAvg, double cpuMax, MemoryPressureLevel pressure,
                           double swapUsedGB, double memUsedPercent)
    : start(std::move(start)), cpuAvg(cpuAvg), cpuMax(cpuMax), pressure(pressure), swapUsedGB(swapUsedGB),
      memUsedPercent(memUsedPercent) {}

std::optional<QJsonObject> MinuteBucket::toJson() const {
    HistoryJson::ObjectWriter out;
    out.date("start"_L1, start);
    out.number("cpuAvg"_L1, cpuAvg);
    out.number("cpuMax"_L1, cpuMax);
    out.integer("pressure"_L1, rawValue(pressure));
    out.number("swapUsedGB"_L1, swapUsedGB);
    out.number("memUsedPercent"_L1, memUsedPercent);
    return out.finish();
}

std::optional<MinuteBucket> MinuteBucket::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto start = HistoryJson::date(object.value("start"_L1));
    const auto cpuAvg = JsonNumbers::readDouble(object.value("cpuAvg"_L1));
    const auto cpuMax = JsonNumbers::readDouble(object.value("cpuMax"_L1));
    const auto pressure = HistoryJson::pressure(object.value("pressure"_L1));
    const auto swap = JsonNumbers::readDouble(object.value("swapUsedGB"_L1));
    const auto mem = JsonNumbers::readDouble(object.value("memUsedPercent"_L1));
    if (!start || !cpuAvg || !cpuMax || !pressure || !swap || !mem) return std::nullopt;
    return MinuteBucket(*start, *cpuAvg, *cpuMax, *pressure, *swap, *mem);
}

TimelineChartBucket::TimelineChartBucket(QDateTime start, QDateTime end, double cpuAvg, double cpuMax,
                                         MemoryPressureLevel pressure, double swapUsedGB, double memUsedPercent,
                                         int64_t sampleCount, double coveredSeconds)
    : start(std::move(start)), end(std::move(end)), cpuAvg(cpuAvg), cpuMax(cpuMax), pressure(pressure),
      swapUsedGB(swapUsedGB), memUsedPercent(memUsedPercent), sampleCount(sampleCount),
      coveredSeconds(coveredSeconds) {}

std::optional<QJsonObject> TimelineChartBucket::toJson() const {
    HistoryJson::ObjectWriter out;
    out.date("start"_L1, start);
    out.date("end"_L1, end);
    out.number("cpuAvg"_L1, cpuAvg);
    out.number("cpuMax"_L1, cpuMax);
    out.integer("pressure"_L1, rawValue(pressure));
    out.number("swapUsedGB"_L1, swapUsedGB);
    out.number("memUsedPercent"_L1, memUsedPercent);
    out.integer("sampleCount"_L1, sampleCount);
    out.number("coveredSeconds"_L1, coveredSeconds);
    return out.finish();
}

std::optional<TimelineChartBucket> TimelineChartBucket::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto start = HistoryJson::date(object.value("start"_L1));
    const auto end = HistoryJson::date(object.value("end"_L1));
    const auto cpuAvg = JsonNumbers::readDouble(object.value("cpuAvg"_L1));
    const auto cpuMax = JsonNumbers::readDouble(object.value("cpuMax"_L1));
    const auto pressure = HistoryJson::pressure(object.value("pressure"_L1));
    const auto swap = JsonNumbers::readDouble(object.value("swapUsedGB"_L1));
    const auto mem = JsonNumbers::readDouble(object.value("memUsedPercent"_L1));
    const auto count = JsonNumbers::readInt64(object.value("sampleCount"_L1));
    const auto covered = JsonNumbers::readDouble(object.value("coveredSeconds"_L1));
    if (!start || !end || !cpuAvg || !cpuMax || !pressure || !swap || !mem || !count || !covered) return std::nullopt;
    // A negative count would turn the weighted averages of every merge it enters upside down.
    if (*count < 0) return std::nullopt;
    return TimelineChartBucket(*start, *end, *cpuAvg, *cpuMax, *pressure, *swap, *mem, *count, *covered);
}
