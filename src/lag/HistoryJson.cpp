#include "lag/HistoryJson.h"

#include "lag/HistoryTime.h"

#include <cmath>

namespace HistoryJson {

std::optional<double> number(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<int64_t> integer(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // toInteger gives its default for anything that is not a whole number within range, so two
    // different defaults tell a failure from a real value.
    const qint64 first = value.toInteger(0);
    if (first != value.toInteger(1)) return std::nullopt;
    return first;
}

std::optional<MemoryPressureLevel> pressure(const QJsonValue& value) {
    const auto raw = integer(value);
    if (!raw) return std::nullopt;
    return fromRawMemoryPressureLevel(*raw);
}

std::optional<QDateTime> date(const QJsonValue& value) {
    const auto seconds = number(value);
    if (!seconds) return std::nullopt;
    return HistoryTime::fromSeconds(*seconds);
}

void ObjectWriter::number(QLatin1String key, double value) {
    if (!std::isfinite(value)) {
        ok_ = false;
        return;
    }
    object_.insert(key, value);
}

void ObjectWriter::integer(QLatin1String key, int64_t value) { object_.insert(key, qint64{value}); }

void ObjectWriter::date(QLatin1String key, const QDateTime& value) {
    if (!value.isValid()) {
        ok_ = false;
        return;
    }
    // Whole seconds go out as integers, so a minute's start reads as the plain number it is.
    const qint64 msecs = value.toMSecsSinceEpoch();
    if (msecs % 1000 == 0)
        object_.insert(key, qint64{msecs / 1000});
    else
        object_.insert(key, HistoryTime::seconds(value));
}

std::optional<QJsonObject> ObjectWriter::finish() const {
    if (!ok_) return std::nullopt;
    return object_;
}

}  // namespace HistoryJson
