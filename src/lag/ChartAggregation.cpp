// Merging chart buckets into coarser spans, thinning them for drawing, and covered intervals.

#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// Merges the `count` buckets `at(0)` … `at(count - 1)` into one spanning [start, end). Swap and
// memory come from the bucket at position `latest`.
template <typename At>
TimelineChartBucket combine(size_t count, At at, size_t latest, QDateTime start, QDateTime end) {
    int64_t samples = 0;
    double weighted = 0;
    double cpuMax = at(0).cpuMax;
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;
    double covered = 0;
    for (size_t i = 0; i < count; ++i) {
        const TimelineChartBucket& bucket = at(i);
        samples = saturatingAdd(samples, bucket.sampleCount);
        weighted += bucket.cpuAvg * static_cast<double>(bucket.sampleCount);
        cpuMax = std::max(cpuMax, bucket.cpuMax);
        pressure = std::max(pressure, bucket.pressure);
        covered += bucket.coveredSeconds;
    }
    const TimelineChartBucket& last = at(latest);
    const double cpuAvg = weighted / static_cast<double>(std::max<int64_t>(1, samples));
    return TimelineChartBucket(std::move(start), std::move(end), cpuAvg, cpuMax, pressure, last.swapUsedGB,
                               last.memUsedPercent, samples, covered);
}

}  // namespace

namespace {

// aggregate over the `count` buckets `at(0)` … `at(count - 1)`.
template <typename At>
std::vector<TimelineChartBucket> aggregateEach(size_t count, At at, TimelineResolution resolution,
                                               const std::optional<QTimeZone>& calendar, std::optional<double> step) {
    if (count == 0) return {};
    // A step of a millisecond or less, or not finite, is a caller's mistake: the resolution's own
    // step stands in.
    double stepSeconds = step.value_or(seconds(resolution));
    if (!std::isfinite(stepSeconds) || stepSeconds < 0.001 || stepSeconds > 1e12) stepSeconds = seconds(resolution);
    const int64_t stepMSecs = std::llround(stepSeconds * 1000);
    const bool calendarDays = resolution == TimelineResolution::day && calendar && calendar->isValid();

    std::optional<LocalCalendar::DayFinder> finder;
    if (calendarDays) finder.emplace(*calendar);
    // (key, input position): sorting the pairs keeps the input order within a key.
    std::vector<std::pair<int64_t, size_t>> keyed;
    keyed.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const int64_t start = at(i).start.toMSecsSinceEpoch();
        const int64_t key = calendarDays ? finder->dayOf(start).start : HistoryTime::floorDiv(start, stepMSecs) * stepMSecs;
        keyed.emplace_back(key, i);
    }
    // Days joined in order come sorted.
    if (!std::is_sorted(keyed.begin(), keyed.end())) std::sort(keyed.begin(), keyed.end());

    std::vector<TimelineChartBucket> result;
    for (size_t begin = 0; begin < keyed.size();) {
        const int64_t key = keyed[begin].first;
        size_t end = begin;
        while (end < keyed.size() && keyed[end].first == key) ++end;
        const auto group = [&](size_t i) -> const TimelineChartBucket& { return at(keyed[begin + i].second); };
        // Swap and memory of the bucket that ends last; the first of equals wins.
        size_t latest = 0;
        for (size_t i = 1; i < end - begin; ++i)
            if (group(i).end > group(latest).end) latest = i;
        int64_t spanEnd = saturatingAdd(key, stepMSecs);
        if (calendarDays)
            if (const auto dayEnd = finder->dayOf(key).end) spanEnd = *dayEnd;
        result.push_back(
            combine(end - begin, group, latest, HistoryTime::fromMSecs(key), HistoryTime::fromMSecs(spanEnd)));
        begin = end;
    }
    return result;
}

}  // namespace

std::vector<TimelineChartBucket> TimelineHistoryArchive::aggregate(const std::vector<TimelineChartBucket>& buckets,
                                                                   TimelineResolution resolution,
                                                                   const std::optional<QTimeZone>& calendar,
                                                                   std::optional<double> step) {
    return aggregateEach(
        buckets.size(), [&](size_t i) -> const TimelineChartBucket& { return buckets[i]; }, resolution, calendar,
        step);
}

std::vector<TimelineChartBucket> TimelineHistoryArchive::aggregateParts(
    const std::vector<std::span<const TimelineChartBucket>>& parts, TimelineResolution resolution,
    const QTimeZone& calendar) {
    size_t count = 0;
    for (const auto& part : parts) count += part.size();
    std::vector<const TimelineChartBucket*> buckets;
    buckets.reserve(count);
    for (const auto& part : parts)
        for (const TimelineChartBucket& bucket : part) buckets.push_back(&bucket);
    return aggregateEach(
        count, [&](size_t i) -> const TimelineChartBucket& { return *buckets[i]; }, resolution, calendar, std::nullopt);
}

std::vector<TimelineChartBucket> TimelineHistoryArchive::limit(std::vector<TimelineChartBucket> buckets) {
    const size_t n = buckets.size();
    if (n <= bucketCap) return buckets;
    const auto stride = static_cast<size_t>(std::ceil(static_cast<double>(n) / static_cast<double>(bucketCap)));
    std::vector<TimelineChartBucket> result;
    result.reserve(n / stride + 1);
    for (size_t begin = 0; begin < n; begin += stride) {
        const size_t count = std::min(n - begin, stride);
        const auto at = [&](size_t i) -> const TimelineChartBucket& { return buckets[begin + i]; };
        result.push_back(combine(count, at, count - 1, buckets[begin].start, buckets[begin + count - 1].end));
    }
    return result;
}

std::vector<DateInterval> TimelineHistoryArchive::mergeCoverage(std::vector<DateInterval> intervals) {
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const DateInterval& a, const DateInterval& b) { return a.start < b.start; });
    std::vector<DateInterval> result;
    for (DateInterval& interval : intervals) {
        if (!result.empty() && interval.start <= result.back().end) {
            if (interval.end > result.back().end) result.back().end = interval.end;
        } else {
            result.push_back(std::move(interval));
        }
    }
    return result;
}

std::vector<DateInterval> TimelineHistoryArchive::coverage(const std::vector<MinuteBucket>& minutes) {
    std::vector<DateInterval> intervals;
    intervals.reserve(minutes.size());
    for (const MinuteBucket& minute : minutes) intervals.emplace_back(minute.start, minute.start.addSecs(60));
    return mergeCoverage(std::move(intervals));
}
