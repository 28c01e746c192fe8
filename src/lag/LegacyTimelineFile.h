#pragma once
// The older single-file timeline ("lag_timeline.json") as the import at start reads it: a bounded
// read of its bytes, their SHA-256, the marker that records an import, and the ids given to events
// that were stored without one.

#include "lag/HistoryArchiveFiles.h"
#include "lag/LagEvent.h"
#include "lag/TimelineBuckets.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

namespace LegacyTimelineFile {

// The older file held one day of minutes and at most 300 events: well under a megabyte. Anything
// far larger is damage, not history, and is never read into memory.
inline constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

inline const QString markerFileName = QStringLiteral("legacy-migration.sha256");

// The raw 32-byte SHA-256 digest.
QByteArray digest(const QByteArray& bytes);

// True when the archive folder's marker holds exactly `digest`. A marker that is missing,
// unreadable or of another size matches nothing.
bool markerMatches(const HistoryArchiveFiles& files, const QByteArray& digest);

// The file's content: {"version": 1, "buckets": [minute…], "events": [event…]}, dates as seconds
// since 1970, other keys ignored.
struct FileModel {
    int64_t version = 0;
    std::vector<MinuteBucket> buckets;  // the elements that decode, in file order
    std::vector<LagEvent> events;       // likewise
    // A list was missing or not an array, or some element of one was left out.
    bool droppedRecords = false;
};

// Nothing when the bytes are not a JSON object or "version" is not an integer; any other damage
// drops only what it touches.
std::optional<FileModel> decode(const QByteArray& bytes);

// One element of "events". An event without a valid "id" gets the id derived from its content
// (contentId of its JSON with the all-zero id), so importing the same file twice gives the same
// ids.
std::optional<LagEvent> decodeEvent(const QJsonValue& element);

// The UUID made of the first 16 bytes of SHA-256(`bytes`), digest byte 0 first, no version or
// variant bits touched: the same content always gets the same id.
QUuid contentId(const QByteArray& bytes);

}  // namespace LegacyTimelineFile
