#include "lag/HistoryTime.h"

#include <cmath>

namespace HistoryTime {

bool isSane(double secondsSince1970) {
    return std::isfinite(secondsSince1970) && secondsSince1970 >= earliestSeconds && secondsSince1970 < endSeconds;
}

bool isSane(const QDateTime& time) { return time.isValid() && isSane(seconds(time)); }

std::optional<QDateTime> fromSeconds(double secondsSince1970) {
    if (!isSane(secondsSince1970)) return std::nullopt;
    return fromMSecs(std::llround(secondsSince1970 * 1000.0));
}

double seconds(const QDateTime& time) { return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0; }

// Qt::UTC, not QTimeZone::utc(): a time-zone QDateTime lives on the heap and every comparison
// asks the zone for its offset, while a UTC one is a plain number.
QDateTime fromMSecs(int64_t msecsSince1970) { return QDateTime::fromMSecsSinceEpoch(msecsSince1970, Qt::UTC); }

QDateTime plusSeconds(const QDateTime& time, double seconds) {
    if (!std::isfinite(seconds)) return time;
    // Beyond ±10^15 s no calendar reaches; the clamp keeps the cast defined.
    const double msecs = std::clamp(seconds * 1000.0, -1e18, 1e18);
    return time.addMSecs(std::llround(msecs));
}

}  // namespace HistoryTime

namespace LocalCalendar {

QDateTime startOfDay(const QDateTime& time, const QTimeZone& zone) {
    if (!time.isValid()) return {};
    return time.toTimeZone(zone).date().startOfDay(zone).toUTC();
}

std::optional<QDateTime> startOfNextDay(const QDateTime& time, const QTimeZone& zone) {
    if (!time.isValid()) return std::nullopt;
    const QDate date = time.toTimeZone(zone).date();
    // A zone that skipped a whole date (a dateline move) has its next day two dates on.
    for (int days = 1; days <= 2; ++days) {
        const QDateTime next = date.addDays(days).startOfDay(zone);
        if (next.isValid()) return next.toUTC();
    }
    return std::nullopt;
}

DayBounds::Day DayBounds::dayOf(int64_t msecs) {
    if (last_ && msecs >= last_->start && last_->end && msecs < *last_->end) return *last_;
    // Walking forward, the day after the last one met starts where that one ends: one question to
    // the zone instead of two.
    if (last_ && last_->end && msecs >= *last_->end) {
        Day next;
        next.start = *last_->end;
        if (const auto end = startOfNextDay(HistoryTime::fromMSecs(next.start), zone_)) next.end = end->toMSecsSinceEpoch();
        if (next.end && msecs < *next.end) {
            last_ = next;
            return next;
        }
    }
    const QDateTime time = HistoryTime::fromMSecs(msecs);
    Day day;
    day.start = startOfDay(time, zone_).toMSecsSinceEpoch();
    if (const auto next = startOfNextDay(time, zone_)) day.end = next->toMSecsSinceEpoch();
    last_ = day;
    return day;
}

}  // namespace LocalCalendar
