#include "lag/JsonNumbers.h"

#include <QTimeZone>
#include <cmath>
#include <limits>

namespace JsonNumbers {

namespace {

// ±9e15 ms: far beyond any real date, and every such count is exact in a double.
constexpr double kMaxAbsMsecs = 9e15;
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

}  // namespace

std::optional<double> readDouble(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<int64_t> readInt64(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // toInteger answers its fallback for anything not whole or out of range; two fallbacks tell
    // that apart from a stored value equal to one of them.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1)) return std::nullopt;
    return first;
}

std::optional<int32_t> readInt32(const QJsonValue& value) {
    const auto number = readInt64(value);
    if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*number);
}

std::optional<uint64_t> readUInt64(const QJsonValue& value) {
    if (const auto number = readInt64(value)) {
        if (*number < 0) return std::nullopt;
        return static_cast<uint64_t>(*number);
    }
    // Above 2^63 the parser keeps a double.
    const auto number = readDouble(value);
    if (!number || *number < kTwoTo63 || *number >= kTwoTo64 || std::floor(*number) != *number) return std::nullopt;
    return static_cast<uint64_t>(*number);
}

std::optional<QDateTime> readDate(const QJsonValue& value) {
    const auto seconds = readDouble(value);
    if (!seconds) return std::nullopt;
    const double msecs = std::round(*seconds * 1000.0);
    if (!(std::fabs(msecs) <= kMaxAbsMsecs)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

std::optional<QJsonValue> writeDouble(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return QJsonValue(value);
}

QJsonValue writeUInt64(uint64_t value) {
    if (value <= static_cast<uint64_t>(std::numeric_limits<qint64>::max()))
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(static_cast<double>(value));
}

std::optional<QJsonValue> writeDate(const QDateTime& time) {
    if (!time.isValid()) return std::nullopt;
    return QJsonValue(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0);
}

}  // namespace JsonNumbers
