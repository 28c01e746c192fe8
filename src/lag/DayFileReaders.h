#pragma once
// The fast readers of a day's files (see FastJson.h), behind TimelineHistoryArchive's decodeMinutes,
// decodeSummary and decodeEvents, which say what each takes and refuses.

#include "lag/TimelineHistoryArchive.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace DayFileReaders {

// Parsed in place: a buffer handed over (moved in, not shared) is not copied.
std::optional<std::vector<MinuteBucket>> minutes(QByteArray json);
std::optional<TimelineHistoryArchive::Summary> summary(QByteArray json);
std::optional<std::vector<LagEvent>> events(const QByteArray& json, int64_t* dropped);
// The same through Qt's document reader and LagEvent::fromJson, the rules of single events: it
// decides the texts the streaming reader leaves to it, and holds that reader to its answers.
std::optional<std::vector<LagEvent>> eventsFromDocument(const QByteArray& json, int64_t* dropped);

}  // namespace DayFileReaders
