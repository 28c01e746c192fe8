// Range queries over the archive, and the recovery of the first recorded time.

#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"

#include <QFileInfo>
#include <map>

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
        const auto events = readEvents(key);
        if (events.status == ReadStatus::damaged) hasError_ = true;
        for (const LagEvent& event : events.value) note(event.t);
        if (firstRecordedAt_) return;
    }
}

bool TimelineHistoryArchive::summaryIsCurrent(const QString& key, const Summary& summary,
                                              QByteArray* minutesBytes) const {
    if (!summary.source) return true;  // written before summaries recorded their source
    const FileBytes minutes = files_.read(files_.file(key, DayFileKind::minutes), maxDayFileBytes);
    if (minutes.status != FileBytes::Status::ok) return false;
    *minutesBytes = minutes.bytes;
    return minutes.bytes.size() == summary.source->bytes && contentChecksum(minutes.bytes) == summary.source->checksum;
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
    for (const auto& [number, key] : keys(listing)) {
        const DateInterval day = dayInterval(number);
        if (!(day.start < interval.end && day.end > interval.start)) continue;
        const auto stagedIt = pending_.find(key);
        const Day* staged = stagedIt == pending_.end() ? nullptr : &stagedIt->second;
        const bool whole = interval.start <= day.start && interval.end >= day.end;
        const auto minutesPath = files_.file(key, DayFileKind::minutes);
        const auto summaryPath = files_.file(key, DayFileKind::summary);

        if (committed_.count(key) &&
            (!HistoryArchiveFiles::exists(minutesPath) || !HistoryArchiveFiles::exists(summaryPath) ||
             !HistoryArchiveFiles::exists(files_.file(key, DayFileKind::events))))
            storageError = true;
        // Data of this day sits in a file kept aside as unreadable.
        if (listing.setAside.count(key)) storageError = true;

        bool fromSummary = false;
        QByteArray minutesBytes;
        if (!staged && whole && resolution != TimelineResolution::minute &&
            writtenAfterMinutes(summaryPath, minutesPath)) {
            const auto summary = readSummary(key);
            if (summary.status == ReadStatus::damaged) storageError = true;
            if (summary.status == ReadStatus::ok && summaryIsCurrent(key, summary.value, &minutesBytes)) {
                const Summary& s = summary.value;
                const auto& chart = resolution == TimelineResolution::day && s.quarters ? *s.quarters : s.hours;
                buckets.insert(buckets.end(), chart.begin(), chart.end());
                coverageList.insert(coverageList.end(), s.coverage.begin(), s.coverage.end());
                fromSummary = true;
            }
        }

        if (!fromSummary) {
            std::vector<MinuteBucket> minutes;
            // The checksum just read the file: decode those bytes rather than read it again.
            const auto decoded = minutesBytes.isEmpty() ? std::nullopt : decodeMinutes(minutesBytes);
            if (decoded) {
                minutes = *decoded;
            } else {
                auto stored = readMinutes(key);
                if (stored.status == ReadStatus::damaged) storageError = true;
                minutes = std::move(stored.value);
            }
            if (staged) minutes.insert(minutes.end(), staged->buckets.begin(), staged->buckets.end());
            std::vector<MinuteBucket> kept;
            for (MinuteBucket& minute : merged(minutes))
                if (inRange(minute.start, interval)) kept.push_back(std::move(minute));
            for (const MinuteBucket& minute : kept) buckets.push_back(chartBucket(minute));
            const std::vector<DateInterval> covered = coverage(kept);
            coverageList.insert(coverageList.end(), covered.begin(), covered.end());
        }

        auto stored = readEvents(key);
        if (stored.status == ReadStatus::damaged) storageError = true;
        std::vector<LagEvent> dayEvents = std::move(stored.value);
        if (staged) dayEvents.insert(dayEvents.end(), staged->events.begin(), staged->events.end());
        for (LagEvent& event : merged(dayEvents))
            if (inRange(event.t, interval)) events.push_back(std::move(event));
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
