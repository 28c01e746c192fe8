/*
 * Converts JSON numbers to doubles, integers and times and back, answering nothing where the
 * target type cannot hold the value instead of clamping it. Reading takes two steps: number()
 * turns a QJsonValue into a Number, and a narrowing function such as toInt32 or toDate applies the
 * type's own limits. The read functions only chain these two, so code that already holds a Number
 * gets the same answers. No state is kept between calls.
 */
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

std::optional<Number> number(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    Number result{value.toDouble(), std::nullopt};
    // toInteger answers its fallback for anything not whole or out of range; two fallbacks tell
    // that apart from a stored value equal to one of them.
    const qint64 first = value.toInteger(0);
    // A stored 0 answers 0 both times and a stored 1 answers 1 both times, so both count as whole.
    // 3.5 answers 0 and then 1, so `whole` stays absent.
    if (first == value.toInteger(1)) result.whole = first;
    return result;
}

std::optional<int32_t> toInt32(const Number& number) {
    if (!number.whole || *number.whole < std::numeric_limits<int32_t>::min() ||
        *number.whole > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*number.whole);
}

std::optional<uint64_t> toUInt64(const Number& number) {
    if (number.whole) {
        if (*number.whole < 0) return std::nullopt;
        return static_cast<uint64_t>(*number.whole);
    }
    // Above 2^63 a reader keeps a double.
    const double value = number.value;
    // The range is tested before the cast because casting a double of 2^64 or more to uint64_t is
    // undefined.
    if (!std::isfinite(value) || value < kTwoTo63 || value >= kTwoTo64 || std::floor(value) != value)
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

std::optional<QDateTime> toDate(const Number& number) {
    const auto seconds = toDouble(number);
    if (!seconds) return std::nullopt;
    // Rounded, not cut off: a decimal such as 1.001 has no exact double, so the product may fall
    // just under the millisecond meant.
    const double msecs = std::round(*seconds * 1000.0);
    // A finite but huge number of seconds can overflow to infinity when multiplied; it fails this
    // test and never reaches the integer cast.
    if (!(std::fabs(msecs) <= kMaxAbsMsecs)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

std::optional<double> readDouble(const QJsonValue& value) {
    const auto n = number(value);
    return n ? toDouble(*n) : std::nullopt;
}

std::optional<int64_t> readInt64(const QJsonValue& value) {
    const auto n = number(value);
    return n ? n->whole : std::nullopt;
}

std::optional<int32_t> readInt32(const QJsonValue& value) {
    const auto n = number(value);
    return n ? toInt32(*n) : std::nullopt;
}

std::optional<uint64_t> readUInt64(const QJsonValue& value) {
    const auto n = number(value);
    return n ? toUInt64(*n) : std::nullopt;
}

std::optional<QDateTime> readDate(const QJsonValue& value) {
    const auto n = number(value);
    return n ? toDate(*n) : std::nullopt;
}

std::optional<QJsonValue> writeDouble(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return QJsonValue(value);
}

QJsonValue writeUInt64(uint64_t value) {
    if (value <= static_cast<uint64_t>(std::numeric_limits<qint64>::max()))
        return QJsonValue(static_cast<qint64>(value));
    // Doubles are 2048 apart in this range, so 2^63 + 1 is written as 2^63. Smaller values take
    // the integer path above and keep every digit.
    return QJsonValue(static_cast<double>(value));
}

std::optional<QJsonValue> writeDate(const QDateTime& time) {
    if (!time.isValid()) return std::nullopt;
    return QJsonValue(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0);
}

}  // namespace JsonNumbers
