/*
 * Condenses samples into one bucket per UTC minute and keeps recent buckets and events in memory,
 * while staging each of them in the archive for the next save. A bucket is staged only when a
 * sample from another minute arrives, so the running minute is in neither place yet. Pruning trims
 * the live lists alone; queries are answered from the archive.
 */
#include "lag/LagTimelineStore.h"

#include "lag/LegacyTimelineFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kMinuteMs = 60'000;

// Division in C++ rounds toward zero, which would put times before 1970 in the wrong minute. For
// -1 ms the quotient 0 becomes -1, so the minute starts at -60000 ms.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

LagTimelineStore::LagTimelineStore(std::optional<QString> fileURL, double retention, int64_t maxEvents,
                                   std::shared_ptr<HistoryFileWriter> writer)
    : fileURL_(std::move(fileURL)),
      retention_(retention),
      maxEvents_(maxEvents),
      archive_(fileURL_, std::move(writer)) {}

std::optional<QString> LagTimelineStore::defaultFileURL() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return std::nullopt;
    return QDir(base).filePath(QStringLiteral("Vantorix/lag_timeline.json"));
}

QDateTime LagTimelineStore::minuteStart(const QDateTime& time) {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(time.toMSecsSinceEpoch(), kMinuteMs) * kMinuteMs, Qt::UTC);
}

bool LagTimelineStore::add(const LagSample& sample) {
    const QDateTime minute = minuteStart(sample.t);
    bool closed = false;
    // Any other minute closes the bucket, an earlier one too. Minutes skipped in between get no
    // bucket.
    if (curStart_ && *curStart_ != minute) {
        closeCurrentBucket();
        closed = true;
    }
    // A clock set back leads into minutes that were closed and archived already: reopened, their
    // new bucket would replace the stored one.
    if (!curStart_ && !isRecorded(minute)) {
        curStart_ = minute;
        curSum_ = 0;
        curMax_ = 0;
        curCount_ = 0;
        curPressure_ = MemoryPressureLevel::normal;
    }
    // Skipped for a recorded minute, whose samples are dropped. CPU readings of 20, 40 and 90 give
    // a sum of 150, so an average of 50 and a maximum of 90. Pressure keeps the worst level, swap
    // and memory the last reading.
    if (curStart_) {
        curSum_ += sample.cpuPercent;
        curMax_ = std::max(curMax_, sample.cpuPercent);
        curCount_ += 1;
        if (rawValue(sample.pressure) > rawValue(curPressure_)) curPressure_ = sample.pressure;
        curSwap_ = sample.swapUsedGB;
        curMem_ = sample.memUsedPercent;
    }

    if (closed) prune(sample.t);
    return closed;
}

bool LagTimelineStore::isRecorded(const QDateTime& minute) {
    const QString day = TimelineHistoryArchive::key(minute);
    // Read once per day the samples fall in: at midnight UTC, at start and after a clock jump.
    if (day != recordedDay_) {
        recordedDay_ = day;
        recordedMinutes_ = archive_.recordedMinutes(day);
    }
    return recordedMinutes_.count(minute.toMSecsSinceEpoch()) > 0;
}

void LagTimelineStore::closeCurrentBucket() {
    if (!curStart_ || curCount_ <= 0) {
        curStart_.reset();
        return;
    }
    const MinuteBucket bucket(*curStart_, curSum_ / static_cast<double>(curCount_), curMax_, curPressure_, curSwap_,
                              curMem_);
    buckets_.push_back(bucket);
    archive_.stage(bucket);
    // Keeps the cached set in step, so a clock set back into this minute finds it recorded. The
    // set holds a single day, hence the test.
    if (TimelineHistoryArchive::key(bucket.start) == recordedDay_) recordedMinutes_.insert(bucket.start.toMSecsSinceEpoch());
    curStart_.reset();
    isDirty_ = true;
}

void LagTimelineStore::add(const LagEvent& event) {
    events_.push_back(event);
    archive_.stage(event);
    prune(event.t);
    isDirty_ = true;
}

void LagTimelineStore::prune(const QDateTime& now) {
    // The cutoff follows the sample's or event's own time, not the system clock.
    const QDateTime cutoff = now.addMSecs(-static_cast<int64_t>(std::llround(retention_ * 1000.0)));
    std::erase_if(buckets_, [&](const MinuteBucket& b) { return b.start < cutoff; });
    std::erase_if(events_, [&](const LagEvent& e) { return e.t < cutoff; });
    const auto cap = static_cast<size_t>(std::max<int64_t>(maxEvents_, 0));
    // Drops from the front, the events added first: with a cap of 200 and 203 events, the first
    // three go. A negative maximum counts as 0.
    if (events_.size() > cap) events_.erase(events_.begin(), events_.begin() + static_cast<ptrdiff_t>(events_.size() - cap));
}

bool LagTimelineStore::save() {
    const bool ok = archive_.save();
    // A failed save leaves the store dirty, so a later flush or interval tries again.
    isDirty_ = !ok;
    return ok;
}

TimelineSnapshot LagTimelineStore::query(const TimelineRangeSelection& selection, const QDateTime& now,
                                         const QTimeZone& zone, const platform::StopToken& stop) {
    recheckLegacyImport();
    TimelineSnapshot snapshot = archive_.query(selection, now, zone, stop);
    if (legacyError_) snapshot.storageError = true;
    return snapshot;
}
