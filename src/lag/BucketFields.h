#pragma once
// The fields of a bucket object as a JSON reader found them, and the one set of rules that turns
// them into a record. Qt's reader serves single records; the archive's day files go through a
// faster reader, and both must accept and refuse exactly the same files.

#include "lag/TimelineBuckets.h"

#include <cstdint>
#include <optional>

namespace BucketFields {

// Each field as found: absent when the key was missing or not a finite number (dates are seconds
// since 1970; the integer fields hold whole numbers only).
struct Fields {
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> cpuAvg;
    std::optional<double> cpuMax;
    std::optional<int64_t> pressure;
    std::optional<double> swapUsedGB;
    std::optional<double> memUsedPercent;
    std::optional<int64_t> sampleCount;
    std::optional<double> coveredSeconds;
};

// The field a key names, or nothing for a key no bucket has.
enum class Key { start, end, cpuAvg, cpuMax, pressure, swapUsedGB, memUsedPercent, sampleCount, coveredSeconds };
std::optional<Key> keyOf(const char* name, size_t length);
bool isInteger(Key key);
void setNumber(Fields& fields, Key key, double value);
void setInteger(Fields& fields, Key key, int64_t value);

std::optional<MinuteBucket> minute(const Fields& fields);
std::optional<TimelineChartBucket> chart(const Fields& fields);

}  // namespace BucketFields
