#pragma once
// The view model's view of the lag monitor: feed it samples, hear back its live timeline, make it
// save. LagMonitorAdapter.h wraps the real monitor; tests use fake/FakeLagMonitor.h.

#include "lag/LagEvent.h"
#include "lag/LagSample.h"
#include "lag/TimelineBuckets.h"
#include "lag/TimelineSnapshot.h"

#include <QDateTime>
#include <chrono>
#include <functional>
#include <vector>

class LagMonitoring {
public:
    // Called on the monitor's own thread with its minute buckets and events, oldest first.
    using UpdateHandler = std::function<void(const std::vector<MinuteBucket>&, const std::vector<LagEvent>&)>;
    using QueryCompletion = std::function<void(TimelineSnapshot)>;

    virtual ~LagMonitoring() = default;

    // Set once, before start().
    virtual void setOnUpdate(UpdateHandler handler) = 0;
    // Returns at once; the history loads in the background, then the handler hears of it.
    virtual void start() = 0;
    // Any thread; returns at once. Samples are handled in the order they arrive.
    virtual void ingest(const LagSample& sample) = 0;
    // Returns at once; unsaved history is saved in the background.
    virtual void flush() = 0;
    // Saves unsaved history and waits at most `limit` for it; false when the time ran out.
    virtual bool flushAndWait(std::chrono::milliseconds limit) = 0;
    // The history of a range as it stands at `now`. Returns at once; `completion` runs once, on
    // any thread, unless the program quits first (then nobody waits for the answer).
    virtual void query(const TimelineRangeSelection& selection, const QDateTime& now, QueryCompletion completion) = 0;
};
