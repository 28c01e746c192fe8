#include "lag/LagTimelineStore.h"

#include "lag/LegacyTimelineFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kMinuteMs = 60'000;

int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

LagTimelineStore::LagTimelineStore(std::optional<QString> fileURL, double retention, int64_t maxEvents)
    : fileURL_(std::move(fileURL)), retention_(retention), maxEvents_(maxEvents), archive_(fileURL_) {}

std::optional<QString> LagTimelineStore::defaultFileURL() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return std::nullopt;
    return QDir(base).filePath(QStringLiteral("Vantorix/lag_timeline.json"));
}

QDateTime LagTimelineStore::minuteStart(const QDateTime& time) {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(time.toMSecsSinceEpoch(), kMinuteMs) * kMinuteMs, Qt::UTC);
}

bool LagTimelineStore::add(const LagSample& sample) {
    QDateTime minute = minuteStart(sample.t);
    // A clock set back would otherwise reopen a minute that was already closed and archived, and
    // its new bucket would replace the stored one. Such samples count toward the minute that is
    // open, or the first one after the last closed.
    if (curStart_ && minute < *curStart_) minute = *curStart_;
    if (!curStart_ && lastClosedStart_ && minute <= *lastClosedStart_) minute = lastClosedStart_->addMSecs(kMinuteMs);

    bool closed = false;
    if (curStart_ && *curStart_ != minute) {
        closeCurrentBucket();
        closed = true;
    }
    if (!curStart_) {
        curStart_ = minute;
        curSum_ = 0;
        curMax_ = 0;
        curCount_ = 0;
        curPressure_ = MemoryPressureLevel::normal;
    }
    curSum_ += sample.cpuPercent;
    curMax_ = std::max(curMax_, sample.cpuPercent);
    curCount_ += 1;
    if (rawValue(sample.pressure) > rawValue(curPressure_)) curPressure_ = sample.pressure;
    curSwap_ = sample.swapUsedGB;
    curMem_ = sample.memUsedPercent;

    if (closed) prune(sample.t);
    return closed;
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
    lastClosedStart_ = *curStart_;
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
    const QDateTime cutoff = now.addMSecs(-static_cast<int64_t>(std::llround(retention_ * 1000.0)));
    std::erase_if(buckets_, [&](const MinuteBucket& b) { return b.start < cutoff; });
    std::erase_if(events_, [&](const LagEvent& e) { return e.t < cutoff; });
    const auto cap = static_cast<size_t>(std::max<int64_t>(maxEvents_, 0));
    if (events_.size() > cap) events_.erase(events_.begin(), events_.begin() + static_cast<ptrdiff_t>(events_.size() - cap));
}

bool LagTimelineStore::save() {
    const bool ok = archive_.save();
    isDirty_ = !ok;
    return ok;
}

TimelineSnapshot LagTimelineStore::query(const TimelineRangeSelection& selection, const QDateTime& now,
                                         const QTimeZone& zone) {
    recheckLegacyImport();
    TimelineSnapshot snapshot = archive_.query(selection, now, zone);
    if (legacyError_) snapshot.storageError = true;
    return snapshot;
}
