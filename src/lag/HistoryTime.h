#pragma once
// Instants as the history keeps them: UTC QDateTime with millisecond precision, written to files as
// seconds since 1970. Times read from files must lie in a sane span of years before they become day
// keys or timestamps: a damaged file may hold 1e300, which no calendar or day key can take.

#include <QDateTime>
#include <QTimeZone>
#include <cstdint>
#include <optional>

namespace HistoryTime {

// 1900-01-01 00:00 UTC up to (not including) 10000-01-01 00:00 UTC.
inline constexpr double earliestSeconds = -2208988800.0;
inline constexpr double endSeconds = 253402300800.0;

// Seconds between 1970-01-01 and 2001-01-01, both UTC: the platform reference date of stored
// settings.
inline constexpr double referenceDateOffset = 978307200.0;

bool isSane(double secondsSince1970);
bool isSane(const QDateTime& time);

// The instant `seconds` after 1970-01-01 UTC, rounded to the millisecond; nothing when the number
// is not finite or outside the sane span.
std::optional<QDateTime> fromSeconds(double secondsSince1970);

// Seconds since 1970 with the millisecond fraction.
double seconds(const QDateTime& time);

QDateTime fromMSecs(int64_t msecsSince1970);

// Division rounding towards minus infinity; `divisor` > 0.
constexpr int64_t floorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// `time` moved by `seconds`, to the millisecond.
QDateTime plusSeconds(const QDateTime& time, double seconds);

}  // namespace HistoryTime

// Calendar days in one time zone (the Gregorian calendar of the user's zone). A day runs from its
// first instant to the first instant of the next day that exists: 23, 24 or 25 hours across
// daylight-saving changes, and on days whose clocks skip midnight it starts at the first valid
// time.
namespace LocalCalendar {

// The first instant of the day holding `time`, in UTC. Invalid when `time` is.
QDateTime startOfDay(const QDateTime& time, const QTimeZone& zone);

// The first instant of the calendar day after the one holding `time`; nothing when the zone gives
// none within two days.
std::optional<QDateTime> startOfNextDay(const QDateTime& time, const QTimeZone& zone);

// Remembers the last day met, so a pass over times in order asks the zone once per day.
class DayBounds {
public:
    explicit DayBounds(QTimeZone zone) : zone_(std::move(zone)) {}
    // Start and end (ms since 1970) of the day holding `msecs`; end absent when the zone gives
    // no next day.
    struct Day {
        int64_t start = 0;
        std::optional<int64_t> end;
    };
    Day dayOf(int64_t msecs);

private:
    QTimeZone zone_;
    std::optional<Day> last_;
};

}  // namespace LocalCalendar
