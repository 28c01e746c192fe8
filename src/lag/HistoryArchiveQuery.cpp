// Range queries over the archive, and the recovery of the first recorded time.

#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"
#include "platform/CpuScheduling.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <thread>

namespace {

bool inRange(const QDateTime& time, const DateInterval& interval) {
    return time >= interval.start && time < interval.end;
}

// The summary was written after the minutes file it describes, as far as file times tell (to the
// millisecond).
bool writtenAfterMinutes(const FileStamp& summary, const FileStamp& minutes) {
    return summary.exists() && minutes.exists() && summary.modifiedMSecs() >= minutes.modifiedMSecs();
}

// Runs work(0) … work(count - 1), on up to four threads when there is enough of it and the program
// may use that many CPUs; the helpers do background work, as the calling queue does.
template <typename Work>
void forEachIndex(size_t count, Work work) {
    const size_t threads = count < 8 ? 1 : std::clamp<size_t>(platform::usableCpuCount(), 1, 4);
    std::atomic<size_t> next{0};
    const auto run = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back([&run] {
            platform::lowerCurrentThreadToUtility();
            run();
        });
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

QString TimelineHistoryArchive::minutesStampText(const FileStamp& stamp) {
    if (stamp.kind != FileStamp::Kind::regular) return {};
    return QStringLiteral("%1-%2-%3.%4-%5.%6")
        .arg(stamp.inode)
        .arg(stamp.size)
        .arg(stamp.modifiedSeconds)
        .arg(stamp.modifiedNanoseconds, 9, 10, QLatin1Char('0'))
        .arg(stamp.changedSeconds)
        .arg(stamp.changedNanoseconds, 9, 10, QLatin1Char('0'));
}

bool TimelineHistoryArchive::summaryIsCurrent(const QString& key, const Summary& summary,
                                              const FileStamp& minutes) const {
    if (!summary.source) return true;  // written before summaries recorded their source
    // The very file it was built from, unchanged: a fresh start reads a year of summaries without
    // a year of minutes.
    if (!summary.source->stamp.isEmpty() && summary.source->stamp == minutesStampText(minutes)) return true;
    // Streamed: a year of days must not each load its minutes whole.
    Checksum checksum;
    return HistoryArchiveFiles::readPieces(*files_.file(key, DayFileKind::minutes), summary.source->bytes,
                                           [&checksum](const char* data, size_t size) { checksum.add(data, size); }) &&
           checksum.finish() == summary.source->checksum;
}

TimelineHistoryArchive::DayAnswer TimelineHistoryArchive::queryDay(int64_t number, const QString& key,
                                                                   const DateInterval& interval,
                                                                   TimelineResolution resolution,
                                                                   const DiskListing& listing,
                                                                   bool keepable, int64_t startedMSecs) const {
    DayAnswer answer;
    const DateInterval day = dayInterval(number);
    const auto stagedIt = pending_.find(key);
    const Day* staged = stagedIt == pending_.end() ? nullptr : &stagedIt->second;
    const bool whole = interval.start <= day.start && interval.end >= day.end;
    const auto cachedIt = cache_.find(number);
    const CachedDay* cached = cachedIt == cache_.end() ? nullptr : &cachedIt->second;
    // Taken before anything is read: what is read under a stamp is never older than it.
    const FileStamp minutesStamp = HistoryArchiveFiles::stamp(files_.file(key, DayFileKind::minutes));
    const FileStamp summaryStamp = HistoryArchiveFiles::stamp(files_.file(key, DayFileKind::summary));
    const FileStamp eventsStamp = HistoryArchiveFiles::stamp(files_.file(key, DayFileKind::events));
    const auto keep = [&](const FileStamp& stamp) {
        return keepable && stamp.isSettled(startedMSecs, cacheSettleMSecs_);
    };

    // Data of this day sits in a file kept aside as unreadable.
    const bool setAside = listing.setAside.count(key) > 0;
    if (setAside) answer.storageError = true;
    // A file the day was written with is gone, and nothing of it was kept.
    const bool missing = !minutesStamp.exists() || !summaryStamp.exists() || !eventsStamp.exists();
    if ((committed_.count(key) && !setAside && missing) || listing.lostAside.count(key) || lost_.count(key))
        answer.storageError = answer.lostFiles = true;

    bool fromSummary = false;
    if (!staged && whole && resolution != TimelineResolution::minute &&
        writtenAfterMinutes(summaryStamp, minutesStamp)) {
        std::shared_ptr<const CheckedSummary> checked;
        if (cached && cached->summary && cached->summary->summaryStamp == summaryStamp &&
            cached->summary->minutesStamp == minutesStamp) {
            checked = cached->summary;
        } else {
            auto read = std::make_shared<CheckedSummary>();
            read->summaryStamp = summaryStamp;
            read->minutesStamp = minutesStamp;
            auto summary = readSummary(key);
            read->status = summary.status;
            read->current = summary.status == ReadStatus::ok && summaryIsCurrent(key, summary.value, minutesStamp);
            read->summary = std::move(summary.value);
            checked = read;
            if (keep(summaryStamp) && keep(minutesStamp)) answer.read.summary = checked;
        }
        if (checked->status == ReadStatus::damaged) answer.storageError = true;
        if (checked->current) {
            const Summary& s = checked->summary;
            answer.summaryBuckets = resolution == TimelineResolution::day && s.quarters ? &*s.quarters : &s.hours;
            answer.summary = checked;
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
        answer.buckets.reserve(kept.size());
        for (const MinuteBucket& minute : kept) answer.buckets.push_back(chartBucket(minute));
        answer.coverage = coverage(kept);
    }

    std::shared_ptr<const DecodedEvents> decoded;
    if (cached && cached->events && cached->events->stamp == eventsStamp) {
        decoded = cached->events;
    } else {
        auto read = std::make_shared<DecodedEvents>();
        read->stamp = eventsStamp;
        auto stored = readEvents(key, &read->dropped);
        read->status = stored.status;
        read->events = merged(std::move(stored.value));
        decoded = read;
        if (keep(eventsStamp)) answer.read.events = decoded;
    }
    answer.dropped = decoded->dropped;
    if (decoded->status == ReadStatus::damaged) answer.storageError = true;
    // Merging a merged list with more gives what merging the whole would: the later copy of an id
    // wins, and equal times keep their order.
    if (staged) {
        std::vector<LagEvent> dayEvents = decoded->events;
        dayEvents.insert(dayEvents.end(), staged->events.begin(), staged->events.end());
        for (LagEvent& event : merged(std::move(dayEvents)))
            if (inRange(event.t, interval)) answer.events.push_back(std::move(event));
    } else {
        for (const LagEvent& event : decoded->events)
            if (inRange(event.t, interval)) answer.events.push_back(event);
    }
    return answer;
}

TimelineSnapshot TimelineHistoryArchive::query(const TimelineRangeSelection& selection, const QDateTime& now,
                                               const QTimeZone& calendar, const platform::StopToken& stop) {
    recoverFirstRecordedAt();
    std::optional<DateInterval> computed = selection.interval(now, firstRecordedAt_, calendar);
    if (!computed) computed = TimelineRangeSelection{}.interval(now, std::nullopt, calendar);
    const DateInterval interval = computed.value_or(DateInterval(now, now));
    const TimelineResolution resolution = TimelineResolutions::forInterval(interval);

    std::vector<LagEvent> events;
    std::vector<DateInterval> coverageList;
    bool storageError = hasError_ || legacyReadError_;
    bool lostFiles = false;

    const DiskListing listing = diskKeys();
    const std::vector<std::pair<int64_t, QString>> all = keys(listing);
    // Only the newest days are kept: the ranges asked most end now.
    const int64_t keepFrom = all.size() > maxCachedDays ? all[all.size() - maxCachedDays].first : firstDayNumber;
    std::vector<std::pair<int64_t, QString>> days;
    for (const auto& [number, key] : all) {
        const DateInterval day = dayInterval(number);
        if (day.start < interval.end && day.end > interval.start) days.emplace_back(number, key);
    }
    // Days are independent reads: long ranges decode them on a few threads. Nothing of the archive
    // changes meanwhile, and the answers are joined in day order.
    const int64_t startedMSecs = QDateTime::currentMSecsSinceEpoch();
    std::vector<DayAnswer> answers(days.size());
    forEachIndex(days.size(), [&](size_t i) {
        // Stopped (quitting): the answer goes nowhere, and a long range would hold the history's save.
        if (stop.stopRequested()) return;
        answers[i] = queryDay(days[i].first, days[i].second, interval, resolution,
                              listing, days[i].first >= keepFrom, startedMSecs);
    });
    // Joined without copying the buckets: a long range holds hundreds of thousands.
    std::vector<std::span<const TimelineChartBucket>> buckets;
    buckets.reserve(answers.size());
    size_t coverageCount = 0;
    size_t eventCount = 0;
    for (const DayAnswer& answer : answers) {
        buckets.emplace_back(answer.summaryBuckets ? *answer.summaryBuckets : answer.buckets);
        coverageCount += answer.coverage.size();
        eventCount += answer.events.size();
    }
    coverageList.reserve(coverageCount);
    events.reserve(eventCount);
    for (size_t i = 0; i < answers.size(); ++i) {
        DayAnswer& answer = answers[i];
        std::move(answer.coverage.begin(), answer.coverage.end(), std::back_inserter(coverageList));
        std::move(answer.events.begin(), answer.events.end(), std::back_inserter(events));
        storageError = storageError || answer.storageError;
        lostFiles = lostFiles || answer.lostFiles;
        droppedRecords_ += answer.dropped;
        if (answer.read.summary) cache_[days[i].first].summary = std::move(answer.read.summary);
        if (answer.read.events) cache_[days[i].first].events = std::move(answer.read.events);
    }
    // Days that were among the newest once.
    while (cache_.size() > maxCachedDays) cache_.erase(cache_.begin());

    TimelineSnapshot snapshot;
    snapshot.interval = interval;
    snapshot.resolution = resolution;
    for (const DateInterval& stretch : mergeCoverage(std::move(coverageList))) {
        const DateInterval clipped(std::max(stretch.start, interval.start), std::min(stretch.end, interval.end));
        if (clipped.start >= clipped.end) continue;
        snapshot.coverage.push_back(clipped);
        snapshot.coveredSeconds += clipped.duration();
    }
    snapshot.buckets = limit(aggregateParts(buckets, resolution, calendar));
    snapshot.events = merged(std::move(events));
    snapshot.firstRecordedAt = firstRecordedAt_;
    snapshot.saveFailure = saveFailure_;
    snapshot.storageError = storageError || hasError_ || legacyReadError_ || saveFailure_;
    snapshot.lostFiles = lostFiles;
    return snapshot;
}
