#pragma once
// Numbers and times in the history files' JSON: read strictly by type and range, written only when
// JSON can hold them (a NaN or an infinity would silently become null).

#include <QDateTime>
#include <QJsonValue>
#include <cmath>
#include <cstdint>
#include <optional>

namespace JsonNumbers {

// A JSON number as a reader holds it: its value, and the same as a whole number when it is one
// within the signed 64-bit range ("3.0" counts, "3.5" and 2^63 do not). Every reader turns it into
// the types below by the same rules.
struct Number {
    double value = 0;
    std::optional<int64_t> whole;
};
// Absent when the value is not a number.
std::optional<Number> number(const QJsonValue& value);
inline std::optional<double> toDouble(const Number& number) {
    if (!std::isfinite(number.value)) return std::nullopt;
    return number.value;
}
std::optional<int32_t> toInt32(const Number& number);
std::optional<uint64_t> toUInt64(const Number& number);
std::optional<QDateTime> toDate(const Number& number);

// A JSON number (finite by construction of the parser).
std::optional<double> readDouble(const QJsonValue& value);
// A whole JSON number within the type's range ("3.0" counts, "3.5" does not).
std::optional<int64_t> readInt64(const QJsonValue& value);
std::optional<int32_t> readInt32(const QJsonValue& value);
std::optional<uint64_t> readUInt64(const QJsonValue& value);
// Seconds since 1970-01-01T00:00:00Z with fraction, to the millisecond; absent when not a number
// or beyond any date a clock can give.
std::optional<QDateTime> readDate(const QJsonValue& value);

// Absent for NaN and infinity.
std::optional<QJsonValue> writeDouble(double value);
QJsonValue writeUInt64(uint64_t value);
// Seconds since 1970 with fraction; absent for an invalid time.
std::optional<QJsonValue> writeDate(const QDateTime& time);

}  // namespace JsonNumbers
