// Creating the archive from its index, staging by UTC day, and saving.

#include "lag/TimelineHistoryArchive.h"

#include "lag/HistoryRollup.h"
#include "lag/HistoryTime.h"
#include "lag/LegacyTimelineFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const QStringList dayFileSuffixes{dayFileSuffix(DayFileKind::minutes), dayFileSuffix(DayFileKind::events),
                                  dayFileSuffix(DayFileKind::summary)};

bool finite(const MinuteBucket& minute) {
    return std::isfinite(minute.cpuAvg) && std::isfinite(minute.cpuMax) && std::isfinite(minute.swapUsedGB) &&
           std::isfinite(minute.memUsedPercent);
}

// A file kept aside as unreadable that holds nothing of the day: a pipe, a folder, a socket, or a
// link leading nowhere or back into the folder (to the name it was kept from, a loop closed once the
// fresh file took that name, or to another of our files).
bool keptNothing(const QString& path, const QString& folder) {
    switch (platform::occupant(path)) {
    case platform::Occupant::nothing:
    case platform::Occupant::file: return false;
    case platform::Occupant::link: break;
    default: return true;
    }
    const QFileInfo target(QFileInfo(path).canonicalFilePath());
    return target.absolutePath() == QFileInfo(folder).canonicalFilePath();
}

// What a failed read of one of our files found under its name: a file that cannot be read, or
// anything else.
platform::Occupant damageAt(const QString& path) {
    const platform::Occupant found = platform::occupant(path);
    return found == platform::Occupant::nothing ? platform::Occupant::file : found;
}

// Nothing of what the name held survives elsewhere.
bool holdsNothing(platform::Occupant found) {
    return found != platform::Occupant::file && found != platform::Occupant::hardLinkedFile &&
           found != platform::Occupant::link;
}

}  // namespace

TimelineHistoryArchive::TimelineHistoryArchive(const std::optional<QString>& timelineFile,
                                               std::shared_ptr<HistoryFileWriter> writer)
    : files_(timelineFile, std::move(writer)) {
    // No folder to keep the history in is a storage failure the user should see, not an empty
    // history.
    if (!files_.directory()) {
        hasError_ = true;
        return;
    }
    readManifest();
    if (!newerVersion_) removeInterruptedSaves();
}

TimelineHistoryArchive::~TimelineHistoryArchive() = default;

void TimelineHistoryArchive::readManifest() {
    const auto indexPath = files_.path(indexName);
    const auto diskSet = [this] {
        const std::vector<QString> keys = diskKeys().keys;
        return std::set<QString>(keys.begin(), keys.end());
    };
    const FileBytes index = files_.read(indexPath, maxIndexFileBytes);
    if (index.status == FileBytes::Status::missing) {
        committed_ = diskSet();
        return;
    }
    const std::optional<Manifest> manifest =
        index.status == FileBytes::Status::ok ? decodeManifest(index.bytes) : std::nullopt;
    if (!manifest) {
        hasError_ = true;
        committed_ = diskSet();
        return;
    }
    if (manifest->version != formatVersion) {
        hasError_ = true;
        newerVersion_ = manifest->version > formatVersion;
        return;
    }
    firstRecordedAt_ = manifest->firstRecordedAt;
    std::vector<QString> partitions = manifest->partitions ? *manifest->partitions : diskKeys().keys;
    const std::set<QString> distinct(partitions.begin(), partitions.end());
    for (const QString& key : distinct)
        if (dayNumber(key)) committed_.insert(key);
    if (committed_.size() != distinct.size()) hasError_ = true;
}

TimelineHistoryArchive::DiskListing TimelineHistoryArchive::diskKeys() {
    DiskListing listing;
    const int64_t startedMSecs = QDateTime::currentMSecsSinceEpoch();
    // Adding, removing or renaming a name changes the folder's stamp.
    const FileStamp folder = HistoryArchiveFiles::stamp(files_.directory());
    if (!folder.exists()) return listing;
    if (listingCache_ && listingCache_->first == folder) return listingCache_->second;
    const std::optional<QStringList> names = files_.listNames();
    if (!names) {
        hasError_ = true;
        return listing;
    }
    for (const QString& name : *names) {
        // The first piece between dots, empty pieces skipped.
        qsizetype from = 0;
        while (from < name.size() && name[from] == u'.') ++from;
        const qsizetype dot = name.indexOf(u'.', from);
        const QString first = name.mid(from, dot < 0 ? -1 : dot - from);
        if (!dayNumber(first)) continue;
        const QStringView rest = QStringView(name).mid(from + first.size());
        if (rest.contains(unreadableSuffix)) {
            for (const QString& suffix : dayFileSuffixes) {
                if (!rest.contains(suffix + unreadableSuffix)) continue;
                listing.setAside.insert(first);
                if (keptNothing(*files_.path(name), *files_.directory())) listing.lostAside.insert(first);
            }
            continue;
        }
        for (const QString& suffix : dayFileSuffixes)
            if (rest.endsWith(suffix)) listing.keys.push_back(first);
    }
    if (folder.isSettled(startedMSecs, cacheSettleMSecs_)) listingCache_.emplace(folder, listing);
    return listing;
}

void TimelineHistoryArchive::note(const QDateTime& time) {
    if (!firstRecordedAt_ || time < *firstRecordedAt_) firstRecordedAt_ = time;
}

void TimelineHistoryArchive::stage(const MinuteBucket& minute) {
    if (!HistoryTime::isSane(minute.start) || !finite(minute)) {
        ++droppedRecords_;
        return;
    }
    pending_[key(minute.start)].buckets.push_back(minute);
    note(minute.start);
}

void TimelineHistoryArchive::stage(const LagEvent& event) {
    // An event the events file could not hold would fail its day at every save.
    if (!HistoryTime::isSane(event.t) || !event.toJson()) {
        ++droppedRecords_;
        return;
    }
    pending_[key(event.t)].events.push_back(event);
    note(event.t);
}

TimelineHistoryArchive::Failure TimelineHistoryArchive::failureAt(const QString& path, int64_t bytes, int error) const {
    const platform::WriteCause cause = files_.diagnose(path, bytes, error);
    return {historySaveFailure(cause.failure), QFileInfo(path).fileName(), cause.detail};
}

std::optional<TimelineHistoryArchive::Failure> TimelineHistoryArchive::takeLock() {
    if (lock_.held()) return std::nullopt;
    const QString path = *files_.path(lockName);
    // Held for the life of the process, and freed by its end whatever the file holds. Anything but
    // a regular file of ours under the name (a hard link to a file elsewhere too, a file left by a
    // run as another user) is set aside rather than opened, written or waited on.
    writeFailure_.reset();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const platform::FileLock::Result result = lock_.take(path);
        switch (result.outcome) {
        case platform::FileLock::Outcome::taken: return std::nullopt;
        case platform::FileLock::Outcome::heldElsewhere: return Failure{HistorySaveFailure::anotherCopy, {}, {}};
        case platform::FileLock::Outcome::failed: return failureAt(path, 4096, result.error);
        case platform::FileLock::Outcome::notAFile:
            if (!setAside(path, result.occupant)) return writeFailure_;
            break;
        case platform::FileLock::Outcome::notWritable:
            if (setAside(path, platform::Occupant::file, QStringLiteral("cannot be written: ") + result.obstacle)) break;
            // Neither written nor moved (immutable): it serves as the lock as it stands.
            if (writeFailure_ && writeFailure_->kind == HistorySaveFailure::immutable && lock_.takeAsItStands()) {
                writeFailure_.reset();
                say(QStringLiteral("[Vantorix] lag history: %1 in %2 cannot be written or moved aside: %3; it serves as the "
                                   "lock as it stands")
                        .arg(lockName, *files_.directory(), result.obstacle));
                return std::nullopt;
            }
            lock_.release();
            return writeFailure_;
        }
    }
    return Failure{HistorySaveFailure::other, lockName, {}};
}

bool TimelineHistoryArchive::isInterruptedSave(const QString& name) {
    const auto pattern = [] {
        QStringList ours{QRegularExpression::escape(indexName), QRegularExpression::escape(LegacyTimelineFile::markerFileName)};
        QStringList kinds;
        for (const QString& suffix : dayFileSuffixes) kinds.append(QRegularExpression::escape(suffix));
        ours.append(QStringLiteral("-?[0-9]+(?:%1)").arg(kinds.join(u'|')));
        ours.append(QStringLiteral("rollup--?[0-9]+\\.bin"));
        // Anchored at both ends of the whole name: "$" would also end before a final line break.
        return QRegularExpression(QRegularExpression::anchoredPattern(
            QStringLiteral("\\.(?:%1)").arg(ours.join(u'|')) + QRegularExpression::escape(QString(platform::stagingInfix)) +
            QStringLiteral("[A-Za-z0-9]{6}(?:\\.[A-Za-z0-9]{6})?")));
    };
    static const QRegularExpression interrupted = pattern();
    // Most names of a long history are day files: no need to ask the pattern.
    return name.contains(platform::stagingInfix) && interrupted.match(name).hasMatch();
}

void TimelineHistoryArchive::removeInterruptedSaves() {
    if (!HistoryArchiveFiles::stamp(files_.directory()).exists()) return;
    // Only while no other copy writes here: its save in progress is not ours to judge.
    if (takeLock()) return;
    platform::removeLeftoverStaging(*files_.directory(), std::chrono::milliseconds(interruptedSaveAgeMSecs),
                                    &isInterruptedSave);
}

void TimelineHistoryArchive::say(const QString& line) const { std::fprintf(stderr, "%s\n", qPrintable(line)); }

bool TimelineHistoryArchive::failSave(const Failure& failure) {
    hasError_ = true;
    saveFailure_ = failure.kind;
    saveFailureReason_ = failureReason(failure.kind, *files_.directory(), failure.name, failure.detail);
    if (said_ != failure) {
        said_ = failure;
        say(logLine(failure.kind, *files_.directory(), failure.name, failure.detail));
    }
    return false;
}

void TimelineHistoryArchive::noteFailure(const Failure& failure) {
    if (!writeFailure_) writeFailure_ = failure;
}

bool TimelineHistoryArchive::write(const QString& path, const QByteArray& bytes) {
    // Only a regular file of ours is replaced: anything else under the name (a link, wherever it
    // leads; a pipe; a folder) is kept aside, and the file written in its place.
    const platform::Occupant found = platform::occupant(path);
    if (found != platform::Occupant::nothing && found != platform::Occupant::file && !setAside(path, found)) return false;
    if (files_.write(path, bytes)) return true;
    noteFailure(failureAt(path, bytes.size()));
    return false;
}

bool TimelineHistoryArchive::save() {
    if (!files_.directory()) return false;
    if (newerVersion_) return false;
    if (!files_.makeDirectory()) {
        const platform::WriteCause cause = files_.diagnose({}, 0);
        return failSave({historySaveFailure(cause.failure), {}, cause.detail});
    }
    if (const auto refused = takeLock()) return failSave(*refused);

    writeFailure_.reset();
    bool failed = false;
    // Ascending as text, as the index lists them.
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Its files get new stamps: what queries kept of them is of no more use.
        if (const auto number = dayNumber(it->first)) {
            cache_.erase(*number);
            rollupsChecked_.erase(HistoryRollup::blockOf(*number));
        }
        if (saveDay(it->first, it->second)) {
            committed_.insert(it->first);
            it = pending_.erase(it);
        } else {
            failed = true;
            ++it;
        }
    }

    Manifest manifest;
    manifest.version = formatVersion;
    manifest.firstRecordedAt = firstRecordedAt_;
    manifest.partitions = std::vector<QString>(committed_.begin(), committed_.end());
    const std::optional<QByteArray> index = encodeManifest(manifest);
    if (!index) {
        hasError_ = true;
        return false;
    }
    if (!write(*files_.path(indexName), *index)) failed = true;
    // A day that failed for its damage is not a failure to write: the damage is flagged apart.
    if (writeFailure_) return failSave(*writeFailure_);
    saveFailure_.reset();
    saveFailureReason_.clear();
    said_.reset();
    hasError_ = failed;
    if (!failed) updateRollups(rollupBlocksPerSave);
    return !failed;
}

bool TimelineHistoryArchive::writeFile(const QString& name, const QByteArray& bytes) {
    if (!files_.directory() || newerVersion_ || takeLock()) return false;
    writeFailure_.reset();
    return write(*files_.path(name), bytes);
}

std::optional<QString> TimelineHistoryArchive::setAside(const QString& path, platform::Occupant found,
                                                       const QString& problem) {
    int error = 0;
    const std::optional<QString> kept =
        platform::setAside(path, unreadableSuffix, &error, [this](const QString& from, const QString& to) {
            if (files_.rename(from, to)) return 0;
            return HistoryArchiveFiles::occupied(to) ? EEXIST : EIO;
        });
    if (!kept) {
        noteFailure(error == EEXIST ? Failure{HistorySaveFailure::namesTaken, QFileInfo(path).fileName(), {}}
                                    : failureAt(path, 0));
        return std::nullopt;
    }
    say(setAsideLine(found, *files_.directory(), QFileInfo(path).fileName(), QFileInfo(*kept).fileName(),
                     holdsNothing(found), problem));
    return kept;
}

bool TimelineHistoryArchive::wasSetAside(const QString& path) const {
    if (HistoryArchiveFiles::occupied(path + unreadableSuffix)) return true;
    const QFileInfo file(path);
    return !file.dir().entryList({file.fileName() + unreadableSuffix + QStringLiteral("-*")},
                                 QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

bool TimelineHistoryArchive::saveDay(const QString& key, const Day& day) {
    const QString minutesPath = *files_.file(key, DayFileKind::minutes);
    const QString eventsPath = *files_.file(key, DayFileKind::events);
    const QString summaryPath = *files_.file(key, DayFileKind::summary);
    // A day written before whose minutes or events are gone (removed, or a link leading nowhere) has
    // lost what they held: refusing the day would lose what is staged too, at every save, so it is
    // written afresh. A file kept aside as unreadable, by this run or one before, is not gone.
    std::vector<QString> missing;
    for (const QString& path : {minutesPath, eventsPath})
        if (!HistoryArchiveFiles::occupied(path) && committed_.count(key) && !wasSetAside(path)) missing.push_back(path);
    bool lost = !missing.empty();

    auto stored = readMinutes(key);
    auto storedEvents = readEvents(key, &droppedRecords_);

    std::vector<MinuteBucket> minuteList = std::move(stored.value);
    minuteList.insert(minuteList.end(), day.buckets.begin(), day.buckets.end());
    const std::vector<MinuteBucket> minutes = merged(minuteList);
    std::vector<LagEvent> eventList = std::move(storedEvents.value);
    eventList.insert(eventList.end(), day.events.begin(), day.events.end());
    const std::vector<LagEvent> events = merged(std::move(eventList));

    const std::optional<QByteArray> minutesJson = encodeMinutes(minutes);
    const std::optional<QByteArray> eventsJson = encodeEvents(events);
    if (!minutesJson || !eventsJson) return false;
    Summary daySummary = summary(minutes);
    daySummary.source = MinutesSource{minutesJson->size(), contentChecksum(*minutesJson), {}};
    const std::optional<QByteArray> summaryJson = encodeSummary(daySummary);
    if (!summaryJson) return false;

    // An unreadable file is never overwritten: it moves aside, so its bytes survive for repair
    // while the day is written afresh. So does whatever else has its name, never read through.
    for (const auto& [bad, path] : {std::pair{stored.status == ReadStatus::damaged, minutesPath},
                                    std::pair{storedEvents.status == ReadStatus::damaged, eventsPath}}) {
        if (!bad) continue;
        const platform::Occupant found = damageAt(path);
        // A file no one lets this user read says why; one that reads is damaged inside.
        const QString obstacle = platform::accessObstacle(path, platform::Access::read);
        if (!setAside(path, found, obstacle.isEmpty() ? QString() : QStringLiteral("cannot be read: ") + obstacle)) return false;
        lost = lost || holdsNothing(found);
    }

    if (!write(minutesPath, *minutesJson) || !write(eventsPath, *eventsJson)) return false;
    // The minutes file as it now stands: a later start takes the summary without reading them.
    daySummary.source->stamp = minutesStampText(HistoryArchiveFiles::stamp(minutesPath));
    const std::optional<QByteArray> stampedJson = encodeSummary(daySummary);
    if (!write(summaryPath, stampedJson.value_or(*summaryJson))) return false;
    for (const QString& path : missing)
        say(setAsideLine(platform::Occupant::nothing, *files_.directory(), QFileInfo(path).fileName(), std::nullopt, true));
    if (lost) lost_.insert(key);
    return true;
}

std::set<int64_t> TimelineHistoryArchive::recordedMinutes(const QString& key) const {
    std::set<int64_t> starts;
    for (const MinuteBucket& minute : readMinutes(key).value) starts.insert(minute.start.toMSecsSinceEpoch());
    if (const auto it = pending_.find(key); it != pending_.end())
        for (const MinuteBucket& minute : it->second.buckets) starts.insert(minute.start.toMSecsSinceEpoch());
    return starts;
}

template <typename T, typename Decode>
TimelineHistoryArchive::Read<T> TimelineHistoryArchive::readDay(const QString& key, DayFileKind kind, qint64 maxBytes,
                                                                Decode decode) const {
    Read<T> result;
    FileBytes file = files_.read(files_.file(key, kind), maxBytes);
    if (file.status == FileBytes::Status::missing) return result;
    result.status = ReadStatus::damaged;
    if (file.status != FileBytes::Status::ok) return result;
    std::optional<T> value = decode(std::move(file.bytes));
    if (!value) return result;
    result.status = ReadStatus::ok;
    result.value = std::move(*value);
    return result;
}

TimelineHistoryArchive::Read<std::vector<MinuteBucket>> TimelineHistoryArchive::readMinutes(const QString& key) const {
    return readDay<std::vector<MinuteBucket>>(key, DayFileKind::minutes, maxDayFileBytes, &decodeMinutes);
}

TimelineHistoryArchive::Read<std::vector<LagEvent>> TimelineHistoryArchive::readEvents(const QString& key,
                                                                                        int64_t* dropped) const {
    return readDay<std::vector<LagEvent>>(key, DayFileKind::events, maxEventsFileBytes, [dropped](const QByteArray& json) {
        return decodeEvents(json, dropped);
    });
}

TimelineHistoryArchive::Read<TimelineHistoryArchive::Summary> TimelineHistoryArchive::readSummary(
    const QString& key) const {
    return readDay<Summary>(key, DayFileKind::summary, maxDayFileBytes, &decodeSummary);
}
