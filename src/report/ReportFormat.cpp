/*
 * Writes numbers without the user's locale and dates with it. The number functions check for a
 * finite value first and only then format, so the page gets a placeholder or an empty meter
 * instead of "nan". Dates take a pattern per language, are formatted through the style's locale
 * and finally have their digits turned into ASCII.
 */
#include "report/ReportFormat.h"

#include "localization/ByteText.h"
#include "localization/L10n.h"

#include <QCalendar>
#include <array>
#include <charconv>
#include <cmath>

namespace ReportFormat {

QString fixed(double value, int decimals) {
    if (!std::isfinite(value)) return missing;
    return localization::fixedText(value, decimals);
}

QString percent(double value) {
    if (!std::isfinite(value)) return missing;
    return localization::fixedText(value, 1) + u'%';
}

// The result is a bare CSS number, so a value that is not finite becomes zero and not the
// placeholder, which would make the width invalid. The value is not limited to 100.
QString meterWidth(double value) {
    if (!std::isfinite(value)) return QStringLiteral("0.0");
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec != std::errc()) return QStringLiteral("0.0");
    QString text = QString::fromLatin1(buffer.data(), static_cast<qsizetype>(result.ptr - buffer.data()));
    // 42 is written as "42" and becomes "42.0"; 1e-07 stays as it is, because ".0" after an
    // exponent would not be a number.
    if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

namespace {

struct DatePatterns {
    const char* date;
    const char* shortTime;
    const char* mediumTime;
    const char* joiner;  // between date and time
};

// The patterns are UTF-8 bytes, so they must be read with fromUtf8. Quotes keep the Portuguese
// "de" literal; unquoted, its "d" would be replaced by the day.
DatePatterns patterns(AppLanguage language) {
    switch (language) {
    case AppLanguage::zhHans: return {"yyyy年M月d日", "HH:mm", "HH:mm:ss", " "};
    case AppLanguage::ja: return {"yyyy/MM/dd", "H:mm", "H:mm:ss", " "};
    case AppLanguage::ko: return {"yyyy. M. d.", "AP h:mm", "AP h:mm:ss", " "};
    case AppLanguage::de: return {"dd.MM.yyyy", "HH:mm", "HH:mm:ss", ", "};
    case AppLanguage::fr: return {"d MMM yyyy", "HH:mm", "HH:mm:ss", " "};
    case AppLanguage::es: return {"d MMM yyyy", "H:mm", "H:mm:ss", ", "};
    case AppLanguage::pt: return {"d 'de' MMM 'de' yyyy", "HH:mm", "HH:mm:ss", " "};
    case AppLanguage::en:
    case AppLanguage::automatic: break;
    }
    return {"MMM d, yyyy", "h:mm AP", "h:mm:ss AP", ", "};
}

// Qt writes digits in the locale's own script; these languages all use ASCII, but the text must
// not depend on that.
QString asciiDigits(QString text, const QLocale& locale) {
    // A zero outside the basic plane takes two UTF-16 units; such text is returned unchanged.
    const QString zero = locale.zeroDigit();
    if (zero.size() != 1 || zero == u"0") return text;
    // The ten digits follow their zero: with U+0660 as the base, U+0665 is 5 above it and becomes
    // "5".
    const char16_t base = zero.at(0).unicode();
    for (QChar& c : text)
        if (c.unicode() >= base && c.unicode() < base + 10) c = QChar(u'0' + (c.unicode() - base));
    return text;
}

}  // namespace

DateStyle DateStyle::current() {
    const L10n& l10n = L10n::shared();
    return {l10n.effective(), l10n.locale(), QTimeZone::systemTimeZone()};
}

QString mediumDateTime(const QDateTime& when, TimeStyle timeStyle, const DateStyle& style) {
    const DatePatterns p = patterns(style.language);
    // Converted before the date and time are taken, since the zone can move the moment to another
    // day.
    const QDateTime local = when.toTimeZone(style.timeZone);
    const QCalendar gregorian(QCalendar::System::Gregorian);
    const QString date = style.locale.toString(local.date(), QString::fromUtf8(p.date), gregorian);
    const QString time = style.locale.toString(
        local.time(), QString::fromUtf8(timeStyle == TimeStyle::shortTime ? p.shortTime : p.mediumTime));
    return asciiDigits(date + QString::fromUtf8(p.joiner) + time, style.locale);
}

QString mediumDateTime(const QDateTime& when, TimeStyle timeStyle) {
    return mediumDateTime(when, timeStyle, DateStyle::current());
}

}  // namespace ReportFormat
