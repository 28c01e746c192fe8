// Keeping the rollups of past days up to date, a few blocks per save.

#include "lag/HistoryRollup.h"
#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"

#include <algorithm>

std::optional<HistoryRollup::Day> TimelineHistoryArchive::rollUp(int64_t number, const QString& key, int64_t nowMSecs,
                                                                  bool* unsettled) const {
    // Taken before reading, and again after: what is kept was read under the stamps it carries. A
    // file changed within the settle time may change again unseen within its clock tick.
    const HistoryArchiveFiles::DayStamps before = files_.dayStamps(key);
    for (const FileStamp& stamp : {before.minutes, before.summary, before.events}) {
        if (stamp.kind != FileStamp::Kind::regular) return std::nullopt;
        if (!stamp.isSettled(nowMSecs, cacheSettleMSecs_)) {
            *unsettled = true;
            return std::nullopt;
        }
    }
    HistoryRollup::Day day;
    day.number = number;
    day.minutesStamp = HistoryRollup::recorded(before.minutes);
    day.summaryStamp = HistoryRollup::recorded(before.summary);
    day.eventsStamp = HistoryRollup::recorded(before.events);
    // Only what a query would take from the summary.
    if (!writtenAfterMinutes(day.summaryStamp, day.minutesStamp)) return std::nullopt;
    auto summary = readSummary(key);
    if (summary.status != ReadStatus::ok || !summaryIsCurrent(key, summary.value, day.minutesStamp)) return std::nullopt;
    auto events = readEvents(key, &day.dropped);
    if (events.status != ReadStatus::ok) return std::nullopt;
    if (files_.dayStamps(key) != before) {
        *unsettled = true;
        return std::nullopt;
    }
    day.summary = SummaryPoints::of(summary.value.quarters, summary.value.hours, std::move(summary.value.coverage));
    day.events = merged(std::move(events.value));
    return day;
}

bool TimelineHistoryArchive::updateRollups(size_t maxBlocks) {
    if (!files_.directory() || newerVersion_ || takeLock()) return true;
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    const int64_t today = HistoryTime::floorDiv(now, daySeconds * 1000);
    // Looked at since its days were last written, and no day of it has passed since.
    const auto checked = [&](int64_t block) {
        const auto it = rollupsChecked_.find(block);
        return it != rollupsChecked_.end() && (it->second == today || HistoryRollup::firstDay(block + 1) <= it->second);
    };
    // The saved days before today of blocks not looked at, newest block first: the ranges asked most
    // end now.
    std::map<int64_t, std::vector<std::pair<int64_t, QString>>, std::greater<>> blocks;
    for (const QString& key : committed_) {
        const auto number = dayNumber(key);
        if (!number || *number >= today || pending_.count(key) || checked(HistoryRollup::blockOf(*number))) continue;
        blocks[HistoryRollup::blockOf(*number)].emplace_back(*number, key);
    }

    size_t rewritten = 0;
    bool behind = false;
    for (auto& [block, days] : blocks) {
        std::sort(days.begin(), days.end());
        const std::optional<QString> path = files_.path(HistoryRollup::fileName(block));
        // Anything but a file of ours under the name stays as it is: a rollup is only a shortcut, and
        // the day files hold every answer.
        const platform::Occupant occupant = platform::occupant(*path);
        if (occupant != platform::Occupant::nothing && occupant != platform::Occupant::file) {
            rollupsChecked_[block] = today;
            continue;
        }
        const FileBytes file = files_.read(path, HistoryRollup::maxFileBytes);
        // A newer version's rollup is its own.
        if (file.status == FileBytes::Status::ok && HistoryRollup::isNewerFormat(file.bytes)) {
            rollupsChecked_[block] = today;
            continue;
        }
        std::vector<HistoryRollup::Day> kept;
        if (file.status == FileBytes::Status::ok) kept = HistoryRollup::decode(file.bytes, block).value_or(kept);
        // The days kept as their files stand, and those to be read.
        std::vector<HistoryRollup::Day> rolled;
        std::vector<std::pair<int64_t, QString>> toRead;
        for (const auto& [number, key] : days) {
            const auto old = std::find_if(kept.begin(), kept.end(),
                                          [n = number](const HistoryRollup::Day& day) { return day.number == n; });
            const HistoryArchiveFiles::DayStamps stamps = files_.dayStamps(key);
            if (old != kept.end() && old->minutesStamp == HistoryRollup::recorded(stamps.minutes) &&
                old->summaryStamp == HistoryRollup::recorded(stamps.summary) &&
                old->eventsStamp == HistoryRollup::recorded(stamps.events))
                rolled.push_back(*old);
            else
                toRead.emplace_back(number, key);
        }
        if (!toRead.empty() && rewritten >= maxBlocks) {
            behind = true;
            continue;
        }
        // A day not settled yet is looked at again by the next save; one that a query would not take
        // from its summary is left to the day files.
        bool unsettled = false;
        for (const auto& [number, key] : toRead)
            if (auto day = rollUp(number, key, now, &unsettled)) rolled.push_back(std::move(*day));
        std::sort(rolled.begin(), rolled.end(),
                  [](const HistoryRollup::Day& a, const HistoryRollup::Day& b) { return a.number < b.number; });
        bool written = true;
        if (rolled != kept) {
            ++rewritten;
            // One that cannot be encoded (far too large) never will be: only a failed write is tried again.
            const std::optional<QByteArray> bytes = HistoryRollup::encode(block, rolled);
            written = !bytes || files_.write(*path, *bytes);
        }
        if (written && !unsettled)
            rollupsChecked_[block] = today;
        else
            rollupsChecked_.erase(block);
        behind = behind || !written || unsettled;
    }
    return !behind;
}
