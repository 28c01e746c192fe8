/*
 * Turns one timeline state into the words, tones and row choices on screen, keeping nothing
 * between calls. The tests build on one another: querySucceeded() decides whether there is an
 * answer to show, hasRecordedCoverage() whether that answer rests on recorded time, and the
 * count's tone and the events row combine the two. Dates are moved to the caller's time zone
 * first, then written with one shared medium pattern.
 */
#include "ui/timeline/LagTimelineModel.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace LagTimeline {
namespace {

const QString emDash = QStringLiteral("—");
const QString rangeJoin = QStringLiteral(" – ");

// From "dddd, MMMM d, yyyy" the weekday and its comma become a space, MMMM becomes MMM, and
// trimming leaves "MMM d, yyyy". The space keeps the neighbours apart when the weekday stands in
// the middle of the pattern.
QString mediumDatePattern(const QLocale& locale) {
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Drop the weekday together with the separator that ties it to the date.
    static const QRegularExpression weekday(QStringLiteral("\\s*,?\\s*dddd\\s*,?\\s*"));
    pattern.replace(weekday, QStringLiteral(" "));
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return pattern.trimmed();
}

}  // namespace

QString presetTitle(TimelineRangePreset preset) {
    switch (preset) {
        case TimelineRangePreset::hours24: return L(QStringLiteral("过去 24 小时"));
        case TimelineRangePreset::days7: return L(QStringLiteral("过去 7 天"));
        case TimelineRangePreset::days30: return L(QStringLiteral("过去 30 天"));
        case TimelineRangePreset::days90: return L(QStringLiteral("过去 90 天"));
        case TimelineRangePreset::days365: return L(QStringLiteral("过去 365 天"));
        case TimelineRangePreset::all: return L(QStringLiteral("开始记录以来"));
        case TimelineRangePreset::custom: return L(QStringLiteral("自定义范围"));
    }
    return {};
}

bool querySucceeded(const LagTimelineState& state) {
    return !state.isLoading && !state.loadError && !historyUnreadable(state.snapshot);
}

bool hasRecordedCoverage(const TimelineSnapshot& snapshot) {
    return snapshot.coveredSeconds > 0;
}

QString countText(const LagTimelineState& state) {
    if (!querySucceeded(state)) return emDash;
    return LagEventCounts(state.snapshot.events).text().resolved();
}

// Errors are tested first, so a failed load is orange even with events in the snapshot. Green
// needs recorded time without events; a range with nothing recorded stays secondary, because no
// events there says nothing about lag.
BadgeTone countTone(const LagTimelineState& state) {
    if (state.loadError || state.snapshot.storageError) return BadgeTone::orange;
    if (querySucceeded(state) && hasRecordedCoverage(state.snapshot)) {
        return state.snapshot.events.empty() ? BadgeTone::green : BadgeTone::purple;
    }
    return BadgeTone::secondary;
}

QString dateText(const QDateTime& date, const QLocale& locale, const QTimeZone& zone) {
    return locale.toString(date.toTimeZone(zone).date(), mediumDatePattern(locale));
}

QString eventDateText(const QDateTime& date, const QLocale& locale, const QTimeZone& zone) {
    const QDateTime local = date.toTimeZone(zone);
    return locale.toString(local.date(), mediumDatePattern(locale)) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString rangeDateText(const LagTimelineState& state, const QLocale& locale, const QTimeZone& zone) {
    const DateInterval& interval = state.snapshot.interval;
    if (state.selection.preset == TimelineRangePreset::custom) {
        // Without a picked end, an interval ending at midnight on the 8th steps back to
        // 23:59:59.999 on the 7th, so the 7th is the last day named.
        const QDateTime end = state.selection.customEnd.value_or(interval.end.addMSecs(-1));
        return dateText(interval.start, locale, zone) + rangeJoin + dateText(end, locale, zone);
    }
    return eventDateText(interval.start, locale, zone) + rangeJoin + eventDateText(interval.end, locale, zone);
}

std::pair<QDateTime, QDateTime> customDefaults(const LagTimelineState& state, const QDateTime& now) {
    const DateInterval& interval = state.snapshot.interval;
    const QDateTime start = state.selection.customStart.value_or(interval.start);
    const QDateTime end = state.selection.customEnd.value_or(std::min(interval.end.addMSecs(-1), now));
    return {start, end};
}

bool isCustomRangeValid(const QDateTime& start, const QDateTime& end, const QTimeZone& zone) {
    // Calendar days are compared, not instants: a start at 18:00 and an end at 09:00 on the same
    // day pass. The zone matters because it decides which day an instant falls on.
    return start.toTimeZone(zone).date() <= end.toTimeZone(zone).date();
}

ErrorRow errorRow(const LagTimelineState& state) {
    if (state.loadError) return ErrorRow::loadError;
    if (state.snapshot.storageError) return ErrorRow::storageError;
    return ErrorRow::none;
}

EventsRow eventsRow(const LagTimelineState& state) {
    // Events already in hand are listed even while loading or after an error, so this test comes
    // before the query's outcome.
    if (!state.snapshot.events.empty()) return EventsRow::list;
    if (!querySucceeded(state)) return EventsRow::none;
    return hasRecordedCoverage(state.snapshot) ? EventsRow::emptyCovered : EventsRow::emptyUncovered;
}

QString processCountText(int64_t processCount) {
    if (processCount < 2) return {};
    return LN(QStringLiteral("（%@ 个进程）"), processCount, {LocalizedArg::string(QString::number(processCount))});
}

QString culpritCpuText(double cpuPercent) {
    // NaN < 1 is false, so NaN would pass the second test alone. The limit applies before
    // rounding: 0.9 is hidden although it would print as 1.
    if (!std::isfinite(cpuPercent) || cpuPercent < 1) return {};
    // Spaced as the event's headline spaces the same share in the language shown.
    return L(QStringLiteral("CPU %.0f%%"), {LocalizedArg::real(cpuPercent)});
}

double memoryFraction(uint64_t footprint, uint64_t maxFootprint) {
    if (maxFootprint == 0) return 0;
    // Divided as integers, a share below the largest would come out as 0; as doubles, 3 of 4 gives
    // 0.75.
    return std::min(double(footprint) / double(maxFootprint), 1.0);
}

uint64_t largestFootprint(const LagEvent& event) {
    uint64_t largest = 0;
    for (const LagCulprit& culprit : event.culprits) largest = std::max(largest, culprit.footprintBytes);
    return largest;
}

}  // namespace LagTimeline
