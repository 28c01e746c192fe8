#pragma once
// The answer to one history query: the range, its chart at the range's resolution, the events in
// it, how much of it has data, and whether storage failed. The lag timeline window and the HTML
// report draw from it.

#include "lag/HistorySaveFailure.h"
#include "lag/LagEvent.h"
#include "lag/TimelineBuckets.h"
#include "lag/TimelineRange.h"

#include <QDateTime>
#include <optional>
#include <vector>

struct TimelineSnapshot {
    DateInterval interval;  // the range queried
    TimelineResolution resolution = TimelineResolution::minute;
    std::vector<TimelineChartBucket> buckets;  // ascending by start, at most 2000
    std::vector<LagEvent> events;              // in [interval.start, interval.end), one per id, ascending by time
    std::optional<QDateTime> firstRecordedAt;  // the earliest time the history holds, when known
    double coveredSeconds = 0;                 // total length of coverage
    std::vector<DateInterval> coverage;        // ascending, disjoint, inside interval
    bool storageError = false;                 // a history file the query needed was missing or unreadable,
                                               // or the history cannot be saved
    bool lostFiles = false;                    // among them a file that was gone (removed, or a link
                                               // leading nowhere): nothing of it was kept
    std::optional<HistorySaveFailure> saveFailure;  // why saving fails, while it does
};

// What the timeline and the report say when storageError is set.
LocalizedText storageErrorText(const TimelineSnapshot& snapshot);

// Whether the history the query needed could not be read. A history that only cannot be saved was
// read whole: its counts stand and it can be exported.
inline bool historyUnreadable(const TimelineSnapshot& snapshot) {
    return snapshot.storageError && !snapshot.saveFailure;
}
