#include "lag/LegacyTimelineFile.h"

#include "lag/JsonNumbers.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace LegacyTimelineFile {

namespace {

constexpr qsizetype kDigestBytes = 32;

// The elements of `value` that `decode` accepts; `dropped` when the list is not an array or some
// element was left out.
template <typename T, typename Decode>
std::vector<T> lossyArray(const QJsonValue& value, Decode decode, bool& dropped) {
    std::vector<T> items;
    if (!value.isArray()) {
        dropped = true;
        return items;
    }
    const QJsonArray array = value.toArray();
    items.reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue& element : array) {
        if (std::optional<T> item = decode(element))
            items.push_back(std::move(*item));
        else
            dropped = true;
    }
    return items;
}

}  // namespace

std::optional<FileModel> decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    const std::optional<int64_t> version = JsonNumbers::readInt64(root.value(QLatin1String("version")));
    if (!version) return std::nullopt;

    FileModel model;
    model.version = *version;
    model.buckets = lossyArray<MinuteBucket>(root.value(QLatin1String("buckets")), MinuteBucket::fromJson,
                                             model.droppedRecords);
    model.events = lossyArray<LagEvent>(root.value(QLatin1String("events")), decodeEvent, model.droppedRecords);
    return model;
}

std::optional<LagEvent> decodeEvent(const QJsonValue& element) {
    std::optional<LagEvent> event = LagEvent::fromJson(element);
    if (!event) return std::nullopt;
    // The event reader gives a random id to anything it does not take for a UUID: keep the file's id
    // only when the reader took it.
    const QJsonValue id = element.toObject().value(QLatin1String("id"));
    if (id.isString() && event->id == QUuid::fromString(id.toString())) return event;

    LagEvent zeroed = *event;
    zeroed.id = QUuid();
    // QJsonObject keeps its keys sorted, so the compact text is canonical.
    const std::optional<QJsonObject> json = zeroed.toJson();
    const QByteArray content =
        json ? QJsonDocument(*json).toJson(QJsonDocument::Compact)
             : QJsonDocument(element.toObject()).toJson(QJsonDocument::Compact);  // unreachable for read values
    event->id = contentId(content);
    return event;
}

QByteArray digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool markerMatches(const HistoryArchiveFiles& files, const QByteArray& digest) {
    const FileBytes marker = files.read(files.path(markerFileName), kDigestBytes);
    return marker.status == FileBytes::Status::ok && marker.bytes == digest;
}

QUuid contentId(const QByteArray& bytes) {
    return QUuid::fromRfc4122(digest(bytes).left(16));
}

}  // namespace LegacyTimelineFile
