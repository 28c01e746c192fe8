#pragma once
// Strict reading and careful writing of the numbers in history files. Qt's JSON writer turns NaN
// and infinity into null, which the strict readers would then refuse along with the whole file, so
// nothing that is not finite is ever handed to it.

#include "metrics/MemoryMetrics.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <cstdint>
#include <optional>

namespace HistoryJson {

// Plain numbers are read with JsonNumbers.

// 1, 2 or 4.
std::optional<MemoryPressureLevel> pressure(const QJsonValue& value);
// Seconds since 1970 within the sane years (HistoryTime).
std::optional<QDateTime> date(const QJsonValue& value);

// Builds one object and remembers whether every value could be written.
class ObjectWriter {
public:
    void number(QLatin1String key, double value);
    void integer(QLatin1String key, int64_t value);
    void date(QLatin1String key, const QDateTime& value);
    void value(QLatin1String key, const QJsonValue& value) { object_.insert(key, value); }
    void fail() { ok_ = false; }
    // Nothing when some value could not be written.
    std::optional<QJsonObject> finish() const;

private:
    QJsonObject object_;
    bool ok_ = true;
};

// Each element through `encode` (giving std::optional<QJsonObject>); nothing when one fails.
template <typename Range, typename Encode>
std::optional<QJsonArray> encodeArray(const Range& items, Encode encode) {
    QJsonArray array;
    for (const auto& item : items) {
        std::optional<QJsonObject> object = encode(item);
        if (!object) return std::nullopt;
        array.append(*object);
    }
    return array;
}

// Each element through `decode` (giving std::optional<T>), all or nothing.
template <typename T, typename Decode>
std::optional<std::vector<T>> decodeArray(const QJsonValue& value, Decode decode) {
    if (!value.isArray()) return std::nullopt;
    const QJsonArray array = value.toArray();
    std::vector<T> items;
    items.reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue& element : array) {
        std::optional<T> item = decode(element);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace HistoryJson
