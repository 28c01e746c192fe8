#pragma once
// Number and date texts of the report page. Numbers ignore the user's locale (a full stop, no
// grouping) and never write "nan" or "inf"; dates are Gregorian with ASCII digits in every language.

#include "localization/AppLanguage.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace ReportFormat {

// The placeholder for a figure the machine could not give.
inline const QString missing = QStringLiteral("–");

// printf("%.<decimals>f") in the C locale; `missing` when the value is not finite.
QString fixed(double value, int decimals);
// fixed(value, 1) + "%".
QString percent(double value);
// The shortest text that reads back as the same double, always with a fractional part ("42.0",
// "37.25"); "0.0" when not finite, so a meter stays empty.
QString meterWidth(double value);

enum class TimeStyle { shortTime, mediumTime };

// How dates are written in one language; make it once for many dates.
struct DateStyle {
    AppLanguage language = AppLanguage::en;
    QLocale locale;        // month and day-period names
    QTimeZone timeZone;

    // The language of the calling thread's context, in the system's time zone.
    static DateStyle current();
};

// The medium date and the time of `when` in the style's time zone, in the language's usual order
// ("Dec 14, 2026, 9:05 AM", "2026年12月14日 09:05").
QString mediumDateTime(const QDateTime& when, TimeStyle timeStyle, const DateStyle& style);
QString mediumDateTime(const QDateTime& when, TimeStyle timeStyle);

}  // namespace ReportFormat
