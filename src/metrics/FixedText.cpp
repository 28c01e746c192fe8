#include "metrics/FixedText.h"

#include <charconv>
#include <cmath>

QString fixedText(double value, int decimals) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The largest double has 309 integer digits; the room below covers it with any sane precision.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      decimals < 0 ? 0 : (decimals > 40 ? 40 : decimals));
    if (result.ec != std::errc()) return QString();
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}
