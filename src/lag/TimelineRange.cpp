/*
 * Turns a preset or a pair of custom days into a start and an end counted from the caller's `now`,
 * picks a chart step from the length of that stretch, and converts the choice to and from JSON.
 * One table holds the text and the day count of the presets, so saving, loading and the span
 * arithmetic read the same rows. fromJson() checks only the form of a selection; whether its days
 * make a usable range is decided when interval() runs.
 */
#include "lag/TimelineRange.h"

#include "lag/HistoryJson.h"
#include "lag/JsonNumbers.h"
#include "lag/HistoryTime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

DateInterval::DateInterval(QDateTime start, QDateTime end) : start(std::move(start)), end(std::move(end)) {
    // The parameters have the members' names and are already moved from, so the check must go
    // through `this->`. A start of 10:00 with an end of 09:00 becomes an empty stretch at 10:00.
    if (this->end < this->start) this->end = this->start;
}

double DateInterval::duration() const {
    // msecsTo() gives 0 when either date is invalid, so a default-constructed interval lasts 0
    // seconds.
    return static_cast<double>(start.msecsTo(end)) / 1000.0;
}

namespace {

struct PresetInfo {
    TimelineRangePreset preset;
    const char* raw;
    std::optional<int> days;
};

// info() relies on a row for every enumerator, so a new preset needs one here too. The texts are
// what toJson() writes; changing one makes selections saved with it unreadable.
constexpr std::array<PresetInfo, 7> presetTable{{
    {TimelineRangePreset::hours24, "hours24", 1},
    {TimelineRangePreset::days7, "days7", 7},
    {TimelineRangePreset::days30, "days30", 30},
    {TimelineRangePreset::days90, "days90", 90},
    {TimelineRangePreset::days365, "days365", 365},
    {TimelineRangePreset::all, "all", std::nullopt},
    {TimelineRangePreset::custom, "custom", std::nullopt},
}};

const PresetInfo& info(TimelineRangePreset preset) {
    return *std::find_if(presetTable.begin(), presetTable.end(),
                         [preset](const PresetInfo& row) { return row.preset == preset; });
}

}  // namespace

QString rawValue(TimelineRangePreset preset) { return QString::fromLatin1(info(preset).raw); }

std::optional<TimelineRangePreset> fromRawTimelineRangePreset(const QString& raw) {
    for (const PresetInfo& row : presetTable)
        if (raw == QLatin1String(row.raw)) return row.preset;
    return std::nullopt;
}

std::optional<int> days(TimelineRangePreset preset) { return info(preset).days; }

QString rawValue(TimelineResolution resolution) {
    switch (resolution) {
    case TimelineResolution::minute: return QStringLiteral("minute");
    case TimelineResolution::hour: return QStringLiteral("hour");
    case TimelineResolution::day: return QStringLiteral("day");
    }
    return {};
}

std::optional<TimelineResolution> fromRawTimelineResolution(const QString& raw) {
    // Compares with rawValue(), so each spelling is kept in one place.
    for (TimelineResolution resolution : allTimelineResolutions)
        if (raw == rawValue(resolution)) return resolution;
    return std::nullopt;
}

double seconds(TimelineResolution resolution) {
    switch (resolution) {
    case TimelineResolution::minute: return 60;
    case TimelineResolution::hour: return 3600;
    case TimelineResolution::day: return 86400;
    }
    return 60;
}

TimelineResolution TimelineResolutions::forInterval(const DateInterval& interval) {
    const double duration = interval.duration();
    // The limits are inclusive because the presets land exactly on them: hours24 is 86400 s and
    // gets minutes, days30 is 2592000 s and gets hours, and days90, at 7776000 s, gets days.
    if (duration <= 86400) return TimelineResolution::minute;
    if (duration <= 2592000) return TimelineResolution::hour;
    return TimelineResolution::day;
}

std::optional<DateInterval> TimelineRangeSelection::interval(const QDateTime& now,
                                                             const std::optional<QDateTime>& firstRecordedAt,
                                                             const QTimeZone& zone) const {
    if (!now.isValid()) return std::nullopt;
    if (preset == TimelineRangePreset::custom) {
        if (!customStart || !customEnd || !customStart->isValid() || !customEnd->isValid()) return std::nullopt;
        const QDateTime start = LocalCalendar::startOfDay(*customStart, zone);
        const QDateTime endDay = LocalCalendar::startOfDay(*customEnd, zone);
        const QDateTime today = LocalCalendar::startOfDay(now, zone);
        // Days are compared, not instants, so today is accepted as the last day although its end
        // is still to come.
        if (endDay > today) return std::nullopt;
        // The calendar is asked for the next day because a day that crosses a daylight-saving
        // change does not last 86400 seconds.
        const std::optional<QDateTime> next = LocalCalendar::startOfNextDay(endDay, zone);
        if (!next) return std::nullopt;
        // With 5 March as the first day and 4 March as the last, start and *next are both 5 March
        // 00:00, hence `>=`. A single day passes, its next midnight being later.
        if (start >= *next || start > now) return std::nullopt;
        // For 3 to 5 March, asked on 5 March at 14:00, the range ends at 14:00; asked on 9 March,
        // it ends on 6 March at 00:00.
        return DateInterval(start, std::min(*next, now));
    }
    if (preset == TimelineRangePreset::all) {
        // With no usable first record the range is empty at `now`. A record dated after `now`
        // gives the same through std::min below.
        const QDateTime first = firstRecordedAt && firstRecordedAt->isValid() ? *firstRecordedAt : now;
        return DateInterval(std::min(first, now), now);
    }
    // A fixed number of seconds, whatever daylight-saving changes it crosses.
    const int span = days(preset).value_or(1);
    // The product is taken in 64 bits: 30 days are 2592000000 ms, more than a 32-bit int holds.
    return DateInterval(now.addMSecs(-int64_t{span} * 86400 * 1000), now);
}

QByteArray TimelineRangeSelection::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("preset"), rawValue(preset));
    // An absent or invalid date leaves its key out, which fromJson() reads back as absent. The
    // offset subtracted here must be the one added there.
    const auto put = [&object](const char* key, const std::optional<QDateTime>& date) {
        if (date && date->isValid())
            object.insert(QLatin1String(key), HistoryTime::seconds(*date) - HistoryTime::referenceDateOffset);
    };
    put("customStart", customStart);
    put("customEnd", customEnd);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TimelineRangeSelection> TimelineRangeSelection::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Malformed text yields a null document, so it is refused here along with a top-level array.
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue presetValue = object.value(QStringLiteral("preset"));
    if (!presetValue.isString()) return std::nullopt;
    const auto preset = fromRawTimelineRangePreset(presetValue.toString());
    if (!preset) return std::nullopt;

    TimelineRangeSelection selection;
    selection.preset = *preset;
    // A missing key or null is an absent date; any other non-number, or a number no calendar
    // reaches, spoils the whole value.
    const auto date = [&object](const char* key, std::optional<QDateTime>& out) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) return true;
        const auto seconds = JsonNumbers::readDouble(value);
        if (!seconds) return false;
        out = HistoryTime::fromSeconds(*seconds + HistoryTime::referenceDateOffset);
        return out.has_value();
    };
    // A failure on the second date comes after the first is stored, so the partly filled selection
    // is dropped whole.
    if (!date("customStart", selection.customStart) || !date("customEnd", selection.customEnd)) return std::nullopt;
    return selection;
}
