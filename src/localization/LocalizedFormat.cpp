#include "localization/LocalizedFormat.h"

#include "localization/ByteText.h"

#include <cmath>
#include <optional>

namespace localization {
namespace {

constexpr int kMaxPrecision = 99;  // as far as fixedText goes

struct Placeholder {
    qsizetype end = 0;             // one past the conversion character
    std::optional<int> position;  // 1-based, when written as "%N$"
    bool supported = false;       // "@", or "f" with at most a precision
    QChar conversion;
    int precision = 6;
    bool hasPrecision = false;
};

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads digits at `pos`, saturating well past any meaningful value.
int readNumber(const QString& s, qsizetype& pos) {
    int value = 0;
    while (pos < s.size() && isDigit(s.at(pos))) {
        if (value < 100000) value = value * 10 + (s.at(pos).unicode() - u'0');
        ++pos;
    }
    return value;
}

// Parses the printf-style placeholder whose "%" is at `start`. Absent when no conversion character
// follows: then the "%" is plain text.
std::optional<Placeholder> parsePlaceholder(const QString& s, qsizetype start) {
    Placeholder p;
    qsizetype pos = start + 1;
    bool plain = true;  // nothing between "%" (or "%N$") and the conversion but a precision

    // "%N$": a digit run followed by "$"; otherwise the digits are a width.
    qsizetype digitsEnd = pos;
    while (digitsEnd < s.size() && isDigit(s.at(digitsEnd))) ++digitsEnd;
    if (digitsEnd > pos && digitsEnd < s.size() && s.at(digitsEnd) == u'$') {
        p.position = readNumber(s, pos);
        ++pos;
    }
    while (pos < s.size() && QStringView(u"-+ #0'").contains(s.at(pos))) {
        plain = false;
        ++pos;
    }
    if (pos < s.size() && (isDigit(s.at(pos)) || s.at(pos) == u'*')) {
        plain = false;
        if (s.at(pos) == u'*') ++pos;
        else readNumber(s, pos);
    }
    if (pos < s.size() && s.at(pos) == u'.') {
        ++pos;
        if (pos < s.size() && s.at(pos) == u'*') {
            plain = false;
            ++pos;
        } else {
            p.hasPrecision = true;
            p.precision = readNumber(s, pos);
            if (p.precision > kMaxPrecision) plain = false;
        }
    }
    while (pos < s.size() && QStringView(u"hlLqjzt").contains(s.at(pos))) {
        plain = false;
        ++pos;
    }
    if (pos >= s.size()) return std::nullopt;
    const QChar c = s.at(pos);
    if (!(c.unicode() < 128 && c.isLetter()) && c != u'@') return std::nullopt;
    p.conversion = c;
    p.end = pos + 1;
    p.supported = plain && (c == u'@' || c == u'f');
    if (c == u'@' && p.hasPrecision) p.supported = false;  // "%.2@" means nothing here
    return p;
}

// What printf's "%.Nf" prints, with the locale's decimal separator and minus sign. QLocale's own
// rounding differs from printf on exact ties.
QString fixedNumber(double value, int precision, const QLocale& locale) {
    QString text = fixedText(value, precision);
    if (!std::isfinite(value)) return text;
    text.replace(u'.', locale.decimalPoint());
    if (text.startsWith(u'-')) text.replace(0, 1, locale.negativeSign());
    return text;
}

std::optional<QString> render(const Placeholder& p, const LocalizedArg::FormatValue& arg, const QLocale& locale) {
    if (!p.supported) return std::nullopt;
    if (p.conversion == u'@') {
        if (const auto* text = std::get_if<QString>(&arg)) return *text;
        return std::nullopt;
    }
    if (const auto* number = std::get_if<double>(&arg)) return fixedNumber(*number, p.precision, locale);
    return std::nullopt;
}

}  // namespace

QString formatLocalized(const QString& format, const std::vector<LocalizedArg::FormatValue>& args,
                        const QLocale& locale) {
    QString out;
    out.reserve(format.size());
    size_t nextSequential = 0;
    qsizetype pos = 0;
    while (pos < format.size()) {
        const qsizetype percent = format.indexOf(u'%', pos);
        if (percent < 0) {
            out.append(QStringView(format).mid(pos));
            break;
        }
        out.append(QStringView(format).mid(pos, percent - pos));
        if (percent + 1 < format.size() && format.at(percent + 1) == u'%') {
            out.append(u'%');
            pos = percent + 2;
            continue;
        }
        const auto placeholder = parsePlaceholder(format, percent);
        if (!placeholder) {
            out.append(u'%');
            pos = percent + 1;
            continue;
        }
        size_t index = 0;
        bool valid = true;
        if (placeholder->position) {
            valid = *placeholder->position >= 1;
            index = valid ? static_cast<size_t>(*placeholder->position - 1) : 0;
        } else {
            index = nextSequential++;
        }
        std::optional<QString> text;
        if (valid && index < args.size()) text = render(*placeholder, args[index], locale);
        if (text) out.append(*text);
        else out.append(QStringView(format).mid(percent, placeholder->end - percent));
        pos = placeholder->end;
    }
    return out;
}

}  // namespace localization
