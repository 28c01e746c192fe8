/*
 * Formats numbers with std::to_chars, which consults no locale, and builds the byte count on that.
 */
#include "localization/ByteText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace localization {

QString fixedText(double value, int decimals) {
    // Handled before to_chars so that the sign of a NaN never shows.
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The largest double has 309 integer digits: with a sign, a point and 99 decimals that is 410.
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      decimals < 0 ? 0 : (decimals > 99 ? 99 : decimals));
    if (result.ec != std::errc()) return QString();
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(result.ptr - buffer.data()));
}

QString formatByteCount(uint64_t bytes) {
    const double gb = static_cast<double>(bytes) / 1073741824.0;
    // The unit is chosen before rounding: 1610612736 bytes read "1.5GB", while one byte under 1
    // GiB reads "1024MB".
    if (gb >= 1.0) return fixedText(gb, 1) + QStringLiteral("GB");
    return fixedText(static_cast<double>(bytes) / 1048576.0, 0) + QStringLiteral("MB");
}

}  // namespace localization
