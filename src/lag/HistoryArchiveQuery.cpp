// Range queries over the archive, and the recovery of the first recorded time.

#include "lag/ChartFold.h"
#include "lag/HistoryRollup.h"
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

// The end is exclusive, so a record exactly at interval.end belongs to the next range and two
// adjoining ranges never both return it.
bool inRange(const QDateTime& time, const DateInterval& interval) {
    return time >= interval.start && time < interval.end;
}

// Runs work(0) … work(count - 1), on up to four threads when there is enough of it and the program
// may use that many CPUs; the helpers do background work, as the calling queue does.
template <typename Work>
void forEachIndex(size_t count, Work work) {
    // Seven items run on the calling thread alone, as starting threads costs more than it saves
    // for so few. The clamp also turns a CPU count of 0 into 1.
    const size_t threads = count < 8 ? 1 : std::clamp<size_t>(platform::usableCpuCount(), 1, 4);
    std::atomic<size_t> next{0};
    const auto run = [&] {
        // The atomic counter hands each index to one thread only, so work may write to a slot of
        // its own without a lock. The order in which indexes finish is not fixed.
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back([&run] {
            platform::lowerCurrentThreadToUtility();
            run();
        });
    // The calling thread takes indexes as well, which is why the helpers are counted from 1.
    run();
    // The helpers use run, next and work, which live in this frame, so they must end before it
    // returns. Joining also makes their results visible to the caller.
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

// Joins the days waiting in memory, the saved ones and those found on disk. The map removes
// repeats and puts the days in ascending order, which query needs to cut them into blocks and fold
// them in time order. Keys that give no day number are left out.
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

// Walks the days from the oldest and stops after the first one that leaves firstRecordedAt_ set,
// so later calls return at once. While no day yields a time, each query walks them again.
void TimelineHistoryArchive::recoverFirstRecordedAt() {
    if (firstRecordedAt_) return;
    const DiskListing listing = diskKeys();
    for (const auto& [number, key] : keys(listing)) {
        // Only a saved day is known to have had both files; for other days a missing one is no
        // error. hasError_ stays set after this call, and query reports it as storageError.
        if (committed_.count(key) && (!HistoryArchiveFiles::exists(files_.file(key, DayFileKind::minutes)) ||
                                      !HistoryArchiveFiles::exists(files_.file(key, DayFileKind::events))))
            hasError_ = true;
        const auto minutes = readMinutes(key);
        if (minutes.status == ReadStatus::damaged) hasError_ = true;
        for (const MinuteBucket& minute : minutes.value) note(minute.start);
        const auto events = readEvents(key, &droppedRecords_);
        if (events.status == ReadStatus::damaged) hasError_ = true;
        // Events are noted before the check below, as a day's first event may be earlier than its
        // first minute.
        for (const LagEvent& event : events.value) note(event.t);
        if (firstRecordedAt_) return;
    }
}

// To the millisecond.
bool TimelineHistoryArchive::writtenAfterMinutes(const FileStamp& summary, const FileStamp& minutes) {
    // Equal times count as current: with minutes changed at 5000 ms, a summary of 5000 ms passes
    // and one of 4999 ms does not. An older summary may lack minutes written after it.
    return summary.exists() && minutes.exists() && summary.modifiedMSecs() >= minutes.modifiedMSecs();
}

// Nanoseconds are padded to nine digits, so 5 ns after second 100 reads "100.000000005" and not
// "100.5". Anything but a regular file gives an empty text, which summaryIsCurrent does not accept
// as a match.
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
    // A file of another size than the recorded one fails in readPieces. The checksum is finished
    // only after every piece has been added, so the order of the two conditions matters.
    return HistoryArchiveFiles::readPieces(*files_.file(key, DayFileKind::minutes), summary.source->bytes,
                                           [&checksum](const char* data, size_t size) { checksum.add(data, size); }) &&
           checksum.finish() == summary.source->checksum;
}

// Gives the block's rolled up days, or an empty list when the file would not help or cannot be
// used. Empty is no error: queryDay then reads the day files.
std::vector<HistoryRollup::Day> TimelineHistoryArchive::rolledUp(int64_t block,
                                                                std::span<const std::pair<int64_t, QString>> days,
                                                                const DateInterval& interval,
                                                                TimelineResolution resolution) const {
    if (resolution == TimelineResolution::minute) return {};
    // The file is worth reading only if some day lies wholly in the interval, has nothing pending
    // and lacks its summary or events in the cache. When every such day is cached with both, the
    // read is saved.
    const bool wanted = std::any_of(days.begin(), days.end(), [&](const std::pair<int64_t, QString>& day) {
        const DateInterval span = dayInterval(day.first);
        const auto cached = cache_.find(day.first);
        return interval.start <= span.start && interval.end >= span.end && !pending_.count(day.second) &&
               (cached == cache_.end() || !cached->second.summary || !cached->second.events);
    });
    if (!wanted) return {};
    const FileBytes file = files_.read(files_.path(HistoryRollup::fileName(block)), HistoryRollup::maxFileBytes);
    if (file.status != FileBytes::Status::ok) return {};
    return HistoryRollup::decode(file.bytes, block).value_or(std::vector<HistoryRollup::Day>{});
}

// Answers for one day from the cache, the rollup or the day files, in that order of preference. It
// runs on several threads at once and so changes nothing of the archive: what is worth caching
// goes back in answer.read, and query stores it once the threads are done. `rolled` may be moved
// from, so it must belong to this call alone.
TimelineHistoryArchive::DayAnswer TimelineHistoryArchive::queryDay(int64_t number, const QString& key,
                                                                   const DateInterval& interval,
                                                                   TimelineResolution resolution,
                                                                   const DiskListing& listing, bool keepable,
                                                                   int64_t startedMSecs,
                                                                   HistoryRollup::Day* rolled) const {
    DayAnswer answer;
    const DateInterval day = dayInterval(number);
    const auto stagedIt = pending_.find(key);
    const Day* staged = stagedIt == pending_.end() ? nullptr : &stagedIt->second;
    // A summary's points stand for the full day and cannot be cut. A range that starts or ends
    // within the day has to be answered from its minutes.
    const bool whole = interval.start <= day.start && interval.end >= day.end;
    const auto cachedIt = cache_.find(number);
    const CachedDay* cached = cachedIt == cache_.end() ? nullptr : &cachedIt->second;
    // Taken before anything is read: what is read under a stamp is never older than it.
    const HistoryArchiveFiles::DayStamps stamps = files_.dayStamps(key);
    const FileStamp& minutesStamp = stamps.minutes;
    const FileStamp& summaryStamp = stamps.summary;
    const FileStamp& eventsStamp = stamps.events;
    // A file changed shortly before the query began could change again under the same stamp, and
    // the cache would then serve old content as current.
    const auto keep = [&](const FileStamp& stamp) {
        return keepable && stamp.isSettled(startedMSecs, cacheSettleMSecs_);
    };

    // Data of this day sits in a file kept aside as unreadable.
    const bool setAside = listing.setAside.count(key) > 0;
    if (setAside) answer.storageError = true;
    // A file the day was written with is gone, and nothing of it was kept.
    const bool missing = !minutesStamp.exists() || !summaryStamp.exists() || !eventsStamp.exists();
    // A saved day with just its events file gone sets both flags. If a file of that day was set
    // aside instead, the gap is explained and only storageError is set, unless the day is also
    // listed as lost.
    if ((committed_.count(key) && !setAside && missing) || listing.lostAside.count(key) || lost_.count(key))
        answer.storageError = answer.lostFiles = true;

    bool fromSummary = false;
    // Pending minutes are not in the summary yet, so a day with staged data goes the long way
    // through its minutes.
    if (!staged && whole && resolution != TimelineResolution::minute &&
        writtenAfterMinutes(summaryStamp, minutesStamp)) {
        // Rolled up from these very files, when the summary was found current.
        const bool fromRollup = rolled && rolled->summaryStamp == HistoryRollup::recorded(summaryStamp) &&
                                rolled->minutesStamp == HistoryRollup::recorded(minutesStamp);
        std::shared_ptr<const CheckedSummary> checked;
        // Both stamps must match, since whether the summary is current depends on the minutes file
        // too.
        if (cached && cached->summary && cached->summary->summaryStamp == summaryStamp &&
            cached->summary->minutesStamp == minutesStamp) {
            checked = cached->summary;
        } else {
            // A damaged or outdated result is kept like a good one, so that the same files are not
            // checked again by each query.
            auto read = std::make_shared<CheckedSummary>();
            read->summaryStamp = summaryStamp;
            read->minutesStamp = minutesStamp;
            if (fromRollup) {
                read->status = ReadStatus::ok;
                read->current = true;
                read->summary = std::move(rolled->summary);
            } else {
                auto summary = readSummary(key);
                read->status = summary.status;
                read->current = summary.status == ReadStatus::ok && summaryIsCurrent(key, summary.value, minutesStamp);
                read->summary = SummaryPoints::of(summary.value.quarters, summary.value.hours,
                                                  std::move(summary.value.coverage));
            }
            checked = read;
            if (keep(summaryStamp) && keep(minutesStamp)) answer.read.summary = checked;
        }
        if (checked->status == ReadStatus::damaged) answer.storageError = true;
        if (checked->current) {
            // This points into the object that answer.summary holds. The shared pointer keeps the
            // points alive until query has folded them, whatever happens to the cache.
            answer.summaryPoints = &checked->summary.at(resolution);
            answer.summary = checked;
            answer.coverage = checked->summary.coverage;
            fromSummary = true;
        }
    }

    // Minutes are not cached, so this path reads the file on each query. Coverage is taken from
    // the kept minutes only, not from the whole day.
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

    // Events kept in memory are shared, and copied into the answer; others are moved.
    std::shared_ptr<DecodedEvents> fresh;
    std::shared_ptr<const DecodedEvents> decoded;
    if (cached && cached->events && cached->events->stamp == eventsStamp) {
        decoded = cached->events;
    } else {
        fresh = std::make_shared<DecodedEvents>();
        fresh->stamp = eventsStamp;
        // Checked apart from the summary: a day whose minutes changed can still take its events
        // from the rollup. Those were merged when rolled up, while events from the file are merged
        // here.
        if (rolled && rolled->eventsStamp == HistoryRollup::recorded(eventsStamp)) {
            fresh->status = ReadStatus::ok;
            fresh->events = std::move(rolled->events);
            fresh->dropped = rolled->dropped;
        } else {
            auto stored = readEvents(key, &fresh->dropped);
            fresh->status = stored.status;
            fresh->events = merged(std::move(stored.value));
        }
        decoded = fresh;
        if (keep(eventsStamp)) {
            answer.read.events = decoded;
            // An empty `fresh` marks the events as shared with the cache, so the last branch below
            // copies them. Moving them out would empty the cached day.
            fresh.reset();
        }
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
    } else if (fresh) {
        for (LagEvent& event : fresh->events)
            if (inRange(event.t, interval)) answer.events.push_back(std::move(event));
    } else {
        for (const LagEvent& event : decoded->events)
            if (inRange(event.t, interval)) answer.events.push_back(event);
    }
    return answer;
}

// Settles the interval first, then reads the days block by block on several threads and folds the
// answers in on this one, which alone changes the cache and the counters. When stopped, it returns
// early with whatever was gathered so far.
TimelineSnapshot TimelineHistoryArchive::query(const TimelineRangeSelection& selection, const QDateTime& now,
                                               const QTimeZone& calendar, const platform::StopToken& stop) {
    // Has to come before the interval is computed, which may depend on the first recorded time.
    recoverFirstRecordedAt();
    std::optional<DateInterval> computed = selection.interval(now, firstRecordedAt_, calendar);
    if (!computed) computed = TimelineRangeSelection{}.interval(now, std::nullopt, calendar);
    // As a last resort the interval is empty, starting and ending now, and inRange accepts
    // nothing.
    const DateInterval interval = computed.value_or(DateInterval(now, now));
    const TimelineResolution resolution = TimelineResolutions::forInterval(interval);

    std::vector<LagEvent> events;
    std::vector<DateInterval> coverageList;
    bool storageError = hasError_ || legacyReadError_;
    bool lostFiles = false;
    ChartFold chart(resolution, calendar);

    const DiskListing listing = diskKeys();
    const std::vector<std::pair<int64_t, QString>> all = keys(listing);
    // Only the newest days are kept: the ranges asked most end now.
    const int64_t keepFrom = all.size() > maxCachedDays ? all[all.size() - maxCachedDays].first : firstDayNumber;
    std::vector<std::pair<int64_t, QString>> days;
    for (const auto& [number, key] : all) {
        const DateInterval day = dayInterval(number);
        // A day that ends exactly where the interval starts is left out, as is one that starts at
        // its end.
        if (day.start < interval.end && day.end > interval.start) days.emplace_back(number, key);
    }
    const int64_t startedMSecs = QDateTime::currentMSecsSinceEpoch();
    // A rollup's block at a time: its days read, folded into the chart in day order and let go, so
    // that a long range never holds more than one block's buckets.
    for (size_t from = 0; from < days.size() && !stop.stopRequested();) {
        const int64_t block = HistoryRollup::blockOf(days[from].first);
        size_t to = from;
        while (to < days.size() && HistoryRollup::blockOf(days[to].first) == block) ++to;
        // The days are sorted, so a block's days stand together: blocks 5, 5, 6 give the runs [0,
        // 2) and [2, 3).
        const std::span<const std::pair<int64_t, QString>> run(days.data() + from, to - from);
        std::vector<HistoryRollup::Day> rolled = rolledUp(block, run, interval, resolution);
        // Days are independent reads: a block's days are read on a few threads. Nothing of the
        // archive changes meanwhile.
        std::vector<DayAnswer> answers(run.size());
        forEachIndex(run.size(), [&](size_t i) {
            // Stopped (quitting): the answer goes nowhere, and a long range would hold the history's save.
            if (stop.stopRequested()) return;
            const int64_t number = run[i].first;
            // The rollup may lack a day: with 10 and 12 in it, a search for 11 lands on 12, and
            // the number check turns that into a null pointer.
            const auto match = std::lower_bound(rolled.begin(), rolled.end(), number,
                                                [](const HistoryRollup::Day& d, int64_t n) { return d.number < n; });
            answers[i] = queryDay(number, run[i].second, interval, resolution, listing, number >= keepFrom, startedMSecs,
                                  match != rolled.end() && match->number == number ? &*match : nullptr);
        });
        for (size_t i = 0; i < answers.size(); ++i) {
            DayAnswer& answer = answers[i];
            if (answer.summaryPoints) {
                for (const ChartPoint& point : *answer.summaryPoints) chart.add(point);
            } else {
                for (const TimelineChartBucket& bucket : answer.buckets) chart.add(bucket);
            }
            std::move(answer.coverage.begin(), answer.coverage.end(), std::back_inserter(coverageList));
            std::move(answer.events.begin(), answer.events.end(), std::back_inserter(events));
            storageError = storageError || answer.storageError;
            lostFiles = lostFiles || answer.lostFiles;
            droppedRecords_ += answer.dropped;
            // Summary and events are replaced separately, so a day with only new events keeps its
            // cached summary.
            if (answer.read.summary) cache_[run[i].first].summary = std::move(answer.read.summary);
            if (answer.read.events) cache_[run[i].first].events = std::move(answer.read.events);
        }
        from = to;
    }
    // Days that were among the newest once.
    while (cache_.size() > maxCachedDays) cache_.erase(cache_.begin());

    TimelineSnapshot snapshot;
    snapshot.interval = interval;
    snapshot.resolution = resolution;
    // Merged before summing, so that overlaps count once: 10:00 to 10:10 and 10:05 to 10:20 give
    // 1200 seconds, not 1500.
    for (const DateInterval& stretch : mergeCoverage(std::move(coverageList))) {
        const DateInterval clipped(std::max(stretch.start, interval.start), std::min(stretch.end, interval.end));
        if (clipped.start >= clipped.end) continue;
        snapshot.coverage.push_back(clipped);
        snapshot.coveredSeconds += clipped.duration();
    }
    snapshot.buckets = limit(chart.finish());
    snapshot.events = merged(std::move(events));
    snapshot.firstRecordedAt = firstRecordedAt_;
    snapshot.saveFailure = saveFailure_;
    // A failed save is reported both by itself and here, so storageError alone tells that
    // something is wrong.
    snapshot.storageError = storageError || hasError_ || legacyReadError_ || saveFailure_;
    snapshot.lostFiles = lostFiles;
    return snapshot;
}
