// Loading at start: the one-time import of the older single-file timeline, then the last 24 hours
// from the archive.

#include "lag/LagTimelineStore.h"
#include "lag/LegacyTimelineFile.h"

#include <QFileInfo>
#include <algorithm>

void LagTimelineStore::load(const QDateTime& now) {
    importLegacy(/*replaceLists=*/true);
    reloadFromArchive(now, QTimeZone::systemTimeZone());
}

std::optional<LagTimelineStore::LegacyFileStamp> LagTimelineStore::legacyStamp() const {
    if (!fileURL_) return std::nullopt;
    const QFileInfo info(*fileURL_);
    if (!info.exists()) return std::nullopt;
    return LegacyFileStamp{info.size(), info.lastModified()};
}

void LagTimelineStore::importLegacy(bool replaceLists) {
    if (!fileURL_) return;
    const std::optional<LegacyFileStamp> stamp = legacyStamp();
    const auto fail = [&] { legacyError_ = stamp.value_or(LegacyFileStamp{}); };

    const HistoryArchiveFiles files(fileURL_);
    // The older file is only read, and may be a person's link to it.
    const FileBytes file = files.read(fileURL_, LegacyTimelineFile::kMaxFileBytes, /*followLink=*/true);
    if (file.status == FileBytes::Status::missing) {
        legacyError_.reset();
        return;
    }
    if (file.status == FileBytes::Status::damaged) return fail();

    const QByteArray digest = LegacyTimelineFile::digest(file.bytes);
    if (LegacyTimelineFile::markerMatches(files, digest)) {
        legacyError_.reset();
        return;
    }

    std::optional<LegacyTimelineFile::FileModel> model = LegacyTimelineFile::decode(file.bytes);
    if (!model || model->version != fileVersion) return fail();

    std::stable_sort(model->buckets.begin(), model->buckets.end(),
                     [](const MinuteBucket& a, const MinuteBucket& b) { return a.start < b.start; });
    std::stable_sort(model->events.begin(), model->events.end(),
                     [](const LagEvent& a, const LagEvent& b) { return a.t < b.t; });
    for (const MinuteBucket& bucket : model->buckets) archive_.stage(bucket);
    for (const LagEvent& event : model->events) archive_.stage(event);
    recordedDay_.clear();  // the import may have recorded minutes of the day samples fall in
    if (replaceLists) {
        buckets_ = model->buckets;
        events_ = model->events;
    }
    // Whatever was staged before the import is saved with it.
    isDirty_ = !archive_.save();

    if (model->droppedRecords) return fail();
    // A failed write only means another import.
    if (!isDirty_) archive_.writeFile(LegacyTimelineFile::markerFileName, digest);
    legacyError_.reset();
}

void LagTimelineStore::recheckLegacyImport() {
    if (!legacyError_) return;
    const std::optional<LegacyFileStamp> stamp = legacyStamp();
    if (!stamp) {
        legacyError_.reset();  // the file is gone: nothing is left to import
        return;
    }
    // Unchanged, it would fail the same way again.
    if (*stamp == *legacyError_) return;
    importLegacy(/*replaceLists=*/false);
}

void LagTimelineStore::reloadFromArchive(const QDateTime& now, const QTimeZone& zone) {
    archive_.recoverFirstRecordedAt();
    const TimelineSnapshot snapshot = archive_.query(TimelineRangeSelection{}, now, zone);
    if (!snapshot.buckets.empty()) {
        buckets_.clear();
        buckets_.reserve(snapshot.buckets.size());
        for (const TimelineChartBucket& b : snapshot.buckets)
            buckets_.emplace_back(b.start, b.cpuAvg, b.cpuMax, b.pressure, b.swapUsedGB, b.memUsedPercent);
    }
    if (!snapshot.events.empty()) events_ = snapshot.events;
    prune(now);
}
