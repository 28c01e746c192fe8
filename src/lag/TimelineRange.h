#pragma once
// The range the lag timeline shows: a fixed span ending now, everything recorded, or whole calendar
// days; the chart step that suits it; and the choice as the user defaults keep it.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <array>
#include <optional>

// A stretch of time, UTC. The end is never before the start.
struct DateInterval {
    QDateTime start;
    QDateTime end;

    DateInterval() = default;
    // An end before the start is taken as the start.
    DateInterval(QDateTime start, QDateTime end);

    double duration() const;  // seconds, with the millisecond fraction
    bool operator==(const DateInterval&) const = default;
};

enum class TimelineRangePreset { hours24, days7, days30, days90, days365, all, custom };

inline constexpr std::array<TimelineRangePreset, 7> allTimelineRangePresets{
    TimelineRangePreset::hours24, TimelineRangePreset::days7,   TimelineRangePreset::days30,
    TimelineRangePreset::days90,  TimelineRangePreset::days365, TimelineRangePreset::all,
    TimelineRangePreset::custom};

QString rawValue(TimelineRangePreset preset);
// Exact and case-sensitive.
std::optional<TimelineRangePreset> fromRawTimelineRangePreset(const QString& raw);
// The span in days of a fixed preset; nothing for all and custom.
std::optional<int> days(TimelineRangePreset preset);

enum class TimelineResolution { minute, hour, day };

inline constexpr std::array<TimelineResolution, 3> allTimelineResolutions{
    TimelineResolution::minute, TimelineResolution::hour, TimelineResolution::day};

QString rawValue(TimelineResolution resolution);
std::optional<TimelineResolution> fromRawTimelineResolution(const QString& raw);
// 60, 3600 or 86400.
double seconds(TimelineResolution resolution);

namespace TimelineResolutions {
// Up to 24 h minute, up to 30 days hour, longer day; each limit belongs to the finer step.
TimelineResolution forInterval(const DateInterval& interval);
}  // namespace TimelineResolutions

struct TimelineRangeSelection {
    TimelineRangePreset preset = TimelineRangePreset::hours24;
    std::optional<QDateTime> customStart;  // any instant of the first day; custom only
    std::optional<QDateTime> customEnd;    // any instant of the last day; custom only

    // The range at `now`, with days counted in `zone`. Nothing for a custom range that is
    // incomplete, ends after today or starts after it ends or after now.
    std::optional<DateInterval> interval(const QDateTime& now, const std::optional<QDateTime>& firstRecordedAt,
                                         const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    // Compact UTF-8 JSON: "preset" and the dates present, as seconds since 2001-01-01 UTC.
    QByteArray toJson() const;
    // Nothing when "preset" is missing or unknown, a date is neither a number nor null, or a date
    // lies outside any sane year. Extra keys are ignored.
    static std::optional<TimelineRangeSelection> fromJson(const QByteArray& json);

    bool operator==(const TimelineRangeSelection&) const = default;
};
