// Range queries over the archive, and the recovery of the first recorded time.

#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <map>
#include <thread>

namespace {

bool inRange(const QDateTime& time, const DateInterval& interval) {
    return time >= interval.start && time < interval.end;
}

// The summary was written after the minutes file it describes, as far as file times tell.
bool writtenAfterMinutes(const std::optional<QString>& summaryPath, const std::optional<QString>& minutesPath) {
    if (!summaryPath || !minutesPath) return false;
    const QDateTime summaryTime = QFileInfo(*summaryPath).fileTime(QFileDevice::FileModificationTime);
    const QDateTime minutesTime = QFileInfo(*minutesPath).fileTime(QFileDevice::FileModificationTime);
    return summaryTime.isValid() && minutesTime.isValid() && summaryTime >= minutesTime;
}

// Runs work(0) … work(count - 1), on up to four threads when there is enough of it.
template <typename Work>
void forEachIndex(size_t count, Work work) {
    const size_t threads = count < 8 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::atomic<size_t> next{0};
    const auto run = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

std::vector<std::pair<int64_t, QString>> TimelineHistoryArchive::keys(const DiskListing& listing) const {
    std::map<int64_t, QString> byNumber;
    const auto add = [&byNumber](const QString& key) {
        if (const auto number = dayNumber(key)) byNumber.emplace(*number, key);
    };
    for (const auto& [key, day] : pending_) add(key);
    for (const QString& key : committed_) add(key);
    for (const QString& key : listing.keys) add(key);
    return {byNumber.begin(), byNumber.end()};
}

void TimelineHistoryArchive::recoverFirstRecordedAt() {
    if (firstRecordedAt_) return;
    const DiskListing listing = diskKeys();
    for (const auto& [number, key] : keys(listing)) {
        if (committed_.count(key) && (!HistoryArchiveFiles::exists(files_.file(key, DayFileKind::minutes)) ||
                                      !HistoryArchiveFiles::exists(files_.file(key, DayFileKind::events))))
            hasError_ = true;
        const auto minutes = readMinutes(key);
        if (minutes.status == ReadStatus::damaged) hasError_ = true;
        for (const MinuteBucket& minute : minutes.value) note(minute.start);
        const auto events = readEvents(key, &droppedRecords_);
        if (events.status == ReadStatus::damaged) hasError_ = true;
        for (const LagEvent& event : events.value) note(event.t);
        if (firstRecordedAt_) return;
    }
}

bool TimelineHistoryArchive::summaryIsCurrent(const QString& key, const Summary& summary) const {
    if (!summary.source) return true;  // written before summaries recorded their source
    // Streamed through a small buffer: a year of days must not each load its minutes whole.
    QFile minutes(*files_.file(key, DayFileKind::minutes));
    if (!minutes.open(QIODevice::ReadOnly) || minutes.size() != summary.source->bytes) return false;
    Checksum checksum;
    std::array<char, 64 * 1024> buffer;
    qint64 total = 0;
    for (qint64 got; (got = minutes.read(buffer.data(), buffer.size())) > 0; total += got)
        checksum.add(buffer.data(), static_cast<size_t>(got));
    return minutes.error() == QFileDevice::NoError && total == summary.source->bytes &&
           checksum.finish() == summary.source->checksum;
}

TimelineHistoryArchive::DayAnswer TimelineHistoryArchive::queryDay(int64_t number, const QString& key,
                                                                   const DateInterval& interval,
                                                                   TimelineResolution resolution, bool setAside) const {
    DayAnswer answer;
    const DateInterval day = dayInterval(number);
    const auto stagedIt = pending_.find(key);
    const Day* staged = stagedIt == pending_.end() ? nullptr : &stagedIt->second;
    const bool whole = interval.start <= day.start && interval.end >= day.end;
    const auto minutesPath = files_.file(key, DayFileKind::minutes);
    const auto summaryPath = files_.file(key, DayFileKind::summary);

    if (committed_.count(key) &&
        (!HistoryArchiveFiles::exists(minutesPath) || !HistoryArchiveFiles::exists(summaryPath) ||
         !HistoryArchiveFiles::exists(files_.file(key, DayFileKind::events))))
        answer.storageError = true;
    // Data of this day sits in a file kept aside as unreadable.
    if (setAside) answer.storageError = true;

    bool fromSummary = false;
    if (!staged && whole && resolution != TimelineResolution::minute && writtenAfterMinutes(summaryPath, minutesPath)) {
        const auto summary = readSummary(key);
        if (summary.status == ReadStatus::damaged) answer.storageError = true;
        if (summary.status == ReadStatus::ok && summaryIsCurrent(key, summary.value)) {
            const Summary& s = summary.value;
            answer.buckets = resolution == TimelineResolution::day && s.quarters ? *s.quarters : s.hours;
            answer.coverage = s.coverage;
            fromSummary = true;
        }
    }

    if (!fromSummary) {
        auto stored = readMinutes(key);
        if (stored.status == ReadStatus::damaged) answer.storageError = true;
        std::vector<MinuteBucket> minutes = std::move(stored.value);
        if (staged) minutes.insert(minutes.end(), staged->buckets.begin(), staged->buckets.end());
        std::vector<MinuteBucket> kept;
        for (MinuteBucket& minute : merged(minutes))
            if (inRange(minute.start, interval)) kept.push_back(std::move(minute));
        for (const MinuteBucket& minute : kept) answer.buckets.push_back(chartBucket(minute));
        answer.coverage = coverage(kept);
    }

    auto stored = readEvents(key, &answer.dropped);
    if (stored.status == ReadStatus::damaged) answer.storageError = true;
    std::vector<LagEvent> dayEvents = std::move(stored.value);
    if (staged) dayEvents.insert(dayEvents.end(), staged->events.begin(), staged->events.end());
    for (LagEvent& event : merged(dayEvents))
        if (inRange(event.t, interval)) answer.events.push_back(std::move(event));
    return answer;
}

TimelineSnapshot TimelineHistoryArchive::query(const TimelineRangeSelection& selection, const QDateTime& now,
                                               const QTimeZone& calendar) {
    recoverFirstRecordedAt();
    std::optional<DateInterval> computed = selection.interval(now, firstRecordedAt_, calendar);
    if (!computed) computed = TimelineRangeSelection{}.interval(now, std::nullopt, calendar);
    const DateInterval interval = computed.value_or(DateInterval(now, now));
    const TimelineResolution resolution = TimelineResolutions::forInterval(interval);

    std::vector<TimelineChartBucket> buckets;
    std::vector<LagEvent> events;
    std::vector<DateInterval> coverageList;
    bool storageError = hasError_ || legacyReadError_;

    const DiskListing listing = diskKeys();
    std::vector<std::pair<int64_t, QString>> days;
    for (auto& [number, key] : keys(listing)) {
        const DateInterval day = dayInterval(number);
        if (day.start < interval.end && day.end > interval.start) days.emplace_back(number, std::move(key));
    }
    // Days are independent reads: long ranges decode them on a few threads. Nothing of the archive
    // changes meanwhile, and the answers are joined in day order.
    std::vector<DayAnswer> answers(days.size());
    forEachIndex(days.size(), [&](size_t i) {
        answers[i] = queryDay(days[i].first, days[i].second, interval, resolution, listing.setAside.count(days[i].second) > 0);
    });
    for (DayAnswer& answer : answers) {
        buckets.insert(buckets.end(), answer.buckets.begin(), answer.buckets.end());
        coverageList.insert(coverageList.end(), answer.coverage.begin(), answer.coverage.end());
        std::move(answer.events.begin(), answer.events.end(), std::back_inserter(events));
        storageError = storageError || answer.storageError;
        droppedRecords_ += answer.dropped;
    }

    TimelineSnapshot snapshot;
    snapshot.interval = interval;
    snapshot.resolution = resolution;
    for (const DateInterval& stretch : mergeCoverage(std::move(coverageList))) {
        const DateInterval clipped(std::max(stretch.start, interval.start), std::min(stretch.end, interval.end));
        if (clipped.start >= clipped.end) continue;
        snapshot.coverage.push_back(clipped);
        snapshot.coveredSeconds += clipped.duration();
    }
    snapshot.buckets = limit(aggregate(buckets, resolution, calendar));
    snapshot.events = merged(events);
    snapshot.firstRecordedAt = firstRecordedAt_;
    snapshot.storageError = storageError || hasError_ || legacyReadError_;
    return snapshot;
}
