/*
 * Turns JSON values into pressure levels and dates, and gathers an object's fields for writing.
 * The readers answer nothing for a value they cannot use. In the writer a single bad number or
 * date is remembered, and finish then gives no object at all, so an incomplete record is never
 * passed on.
 */
#include "lag/HistoryJson.h"

#include "lag/HistoryTime.h"
#include "lag/JsonNumbers.h"

#include <cmath>

namespace HistoryJson {

std::optional<MemoryPressureLevel> pressure(const QJsonValue& value) {
    const auto raw = JsonNumbers::readInt64(value);
    if (!raw) return std::nullopt;
    return fromRawMemoryPressureLevel(*raw);
}

std::optional<QDateTime> date(const QJsonValue& value) {
    const auto seconds = JsonNumbers::readDouble(value);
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
    // 2000 ms goes out as the integer 2, while 1500 ms takes the other branch.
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
