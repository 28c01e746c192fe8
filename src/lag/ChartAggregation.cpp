// Merging chart buckets into coarser spans, thinning them for drawing, and covered intervals.

#include "lag/ChartFold.h"
#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Adds without signed overflow, clamping at the int64 limits. Overflow needs both operands to have
// the same sign, so the sign of b alone tells which limit was passed.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

}  // namespace

ChartPoint ChartPoint::of(const TimelineChartBucket& bucket) {
    return ChartPoint{bucket.start.toMSecsSinceEpoch(), bucket.end.toMSecsSinceEpoch(), bucket.cpuAvg, bucket.cpuMax,
                      bucket.pressure, bucket.swapUsedGB, bucket.memUsedPercent, bucket.sampleCount,
                      bucket.coveredSeconds};
}

TimelineChartBucket ChartPoint::bucket() const {
    return TimelineChartBucket(HistoryTime::fromMSecs(start), HistoryTime::fromMSecs(end), cpuAvg, cpuMax, pressure,
                               swapUsedGB, memUsedPercent, sampleCount, coveredSeconds);
}

SummaryPoints SummaryPoints::of(const std::optional<std::vector<TimelineChartBucket>>& quarters,
                                const std::vector<TimelineChartBucket>& hours, std::vector<DateInterval> coverage) {
    const auto points = [](const std::vector<TimelineChartBucket>& buckets) {
        std::vector<ChartPoint> result;
        result.reserve(buckets.size());
        for (const TimelineChartBucket& bucket : buckets) result.push_back(ChartPoint::of(bucket));
        return result;
    };
    SummaryPoints summary;
    // Absent quarters stay absent rather than becoming an empty list, because at() tests for
    // presence, not size.
    if (quarters) summary.quarters = points(*quarters);
    summary.hours = points(hours);
    summary.coverage = std::move(coverage);
    return summary;
}

const std::vector<ChartPoint>& SummaryPoints::at(TimelineResolution resolution) const {
    // Quarters that are present but empty are still chosen at the day resolution, so the result is
    // then empty and does not fall back to hours.
    return resolution == TimelineResolution::day && quarters ? *quarters : hours;
}

void ChartMerge::add(const ChartPoint& point) {
    if (empty_ || point.end > latestEnd_) {
        latestEnd_ = point.end;
        swapUsedGB_ = point.swapUsedGB;
        memUsedPercent_ = point.memUsedPercent;
    }
    // The first maximum is taken as it is; compared with the initial 0, a negative one would be
    // lost.
    if (empty_) cpuMax_ = point.cpuMax;
    empty_ = false;
    samples_ = saturatingAdd(samples_, point.sampleCount);
    // Weighted by count, so merging can be repeated: 10 over 1 sample and 40 over 3 give 130 / 4 =
    // 32.5, not 25.
    weighted_ += point.cpuAvg * static_cast<double>(point.sampleCount);
    cpuMax_ = std::max(cpuMax_, point.cpuMax);
    pressure_ = std::max(pressure_, point.pressure);
    covered_ += point.coveredSeconds;
}

TimelineChartBucket ChartMerge::bucket(QDateTime start, QDateTime end) const {
    // With no samples the divisor is 1, so an empty total gives an average of 0 instead of
    // dividing 0 by 0.
    const double cpuAvg = weighted_ / static_cast<double>(std::max<int64_t>(1, samples_));
    return TimelineChartBucket(std::move(start), std::move(end), cpuAvg, cpuMax_, pressure_, swapUsedGB_,
                               memUsedPercent_, samples_, covered_);
}

ChartFold::ChartFold(TimelineResolution resolution, const std::optional<QTimeZone>& calendar, std::optional<double> step) {
    // A step of a millisecond or less, or not finite, is a caller's mistake: the resolution's own
    // step stands in.
    double stepSeconds = step.value_or(seconds(resolution));
    // The lower bound keeps a caller's step from rounding to 0 ms, which add() would divide by;
    // the upper one keeps the product, at most 1e15, well inside int64.
    if (!std::isfinite(stepSeconds) || stepSeconds < 0.001 || stepSeconds > 1e12) stepSeconds = seconds(resolution);
    stepMSecs_ = std::llround(stepSeconds * 1000);
    // Whether days_ is set decides how both add() and finish() place spans. The fixed step stays
    // in use for a day without a known end.
    if (resolution == TimelineResolution::day && calendar && calendar->isValid()) days_.emplace(*calendar);
}

void ChartFold::add(const ChartPoint& point) {
    // Only the start picks the span, so a bucket crossing a boundary counts wholly where it
    // begins. With a step of 900000 ms, a start of 1000000 gives the key 900000.
    const int64_t key =
        days_ ? days_->dayOf(point.start).start : HistoryTime::floorDiv(point.start, stepMSecs_) * stepMSecs_;
    // Buckets mostly come in order: the newest span, or a new one after it.
    if (!spans_.empty()) {
        const auto last = std::prev(spans_.end());
        if (last->first == key) return last->second.add(point);
        if (last->first < key) return spans_.emplace_hint(spans_.end(), key, ChartMerge())->second.add(point);
    }
    // A bucket older than the newest span joins its own span or opens one; the map keeps the keys
    // ascending for finish().
    spans_[key].add(point);
}

std::vector<TimelineChartBucket> ChartFold::finish() {
    std::vector<TimelineChartBucket> result;
    result.reserve(spans_.size());
    for (const auto& [key, merge] : spans_) {
        int64_t spanEnd = saturatingAdd(key, stepMSecs_);
        // A calendar day can last 23 or 25 hours when the clocks change, so its end comes from the
        // calendar and not from the step.
        if (days_)
            if (const auto dayEnd = days_->dayOf(key).end) spanEnd = *dayEnd;
        result.push_back(merge.bucket(HistoryTime::fromMSecs(key), HistoryTime::fromMSecs(spanEnd)));
    }
    spans_.clear();
    return result;
}

std::vector<TimelineChartBucket> TimelineHistoryArchive::aggregate(const std::vector<TimelineChartBucket>& buckets,
                                                                   TimelineResolution resolution,
                                                                   const std::optional<QTimeZone>& calendar,
                                                                   std::optional<double> step) {
    ChartFold fold(resolution, calendar, step);
    for (const TimelineChartBucket& bucket : buckets) fold.add(bucket);
    return fold.finish();
}

std::vector<TimelineChartBucket> TimelineHistoryArchive::limit(std::vector<TimelineChartBucket> buckets) {
    const size_t n = buckets.size();
    if (n <= bucketCap) return buckets;
    // Rounded up so that the result never exceeds the cap: were the cap 1000, 2500 buckets would
    // give a stride of 3 and 834 groups, the last holding one bucket.
    const auto stride = static_cast<size_t>(std::ceil(static_cast<double>(n) / static_cast<double>(bucketCap)));
    std::vector<TimelineChartBucket> result;
    result.reserve(n / stride + 1);
    for (size_t begin = 0; begin < n; begin += stride) {
        const size_t count = std::min(n - begin, stride);
        ChartMerge merge;
        for (size_t i = begin; i < begin + count; ++i) merge.add(ChartPoint::of(buckets[i]));
        const TimelineChartBucket& last = buckets[begin + count - 1];
        // The ends are taken by position too, so the list must be in ascending order for the
        // thinned bucket to span its whole group.
        TimelineChartBucket thinned = merge.bucket(buckets[begin].start, last.end);
        // The last by position, whatever the ends say.
        thinned.swapUsedGB = last.swapUsedGB;
        thinned.memUsedPercent = last.memUsedPercent;
        result.push_back(std::move(thinned));
    }
    return result;
}

std::vector<DateInterval> TimelineHistoryArchive::mergeCoverage(std::vector<DateInterval> intervals) {
    // Once sorted by start, an interval can only touch or overlap the last merged one, so a single
    // pass is enough.
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const DateInterval& a, const DateInterval& b) { return a.start < b.start; });
    std::vector<DateInterval> result;
    for (DateInterval& interval : intervals) {
        if (!result.empty() && interval.start <= result.back().end) {
            // An interval lying inside the previous one must not shorten it: 10:10–10:20 after
            // 10:00–11:00 changes nothing.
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
    // Each minute counts as a full 60 seconds from its start. Minutes at 10:00, 10:01 and 10:03
    // give 10:00–10:02 and 10:03–10:04, since touching intervals are joined.
    for (const MinuteBucket& minute : minutes) intervals.emplace_back(minute.start, minute.start.addSecs(60));
    return mergeCoverage(std::move(intervals));
}
