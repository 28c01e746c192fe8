#pragma once
// The background lag pipeline. Samples from the refresh cycle run, one at a time on the monitor's
// own serial queue, through the detector and the minute timeline; when the detector fires, every
// process is sampled, grouped into app families and the event built and stored. The monitor decides
// when the history is saved, hands the live timeline to its owner and answers history queries.
//
// Every public call may come from any thread and returns at once (flushAndWait waits, bounded).
// Callbacks run on the monitor's queue: hop to the main thread before touching UI state.

#include "lag/LagDetector.h"
#include "lag/LagEvent.h"
#include "lag/LagSample.h"
#include "lag/LagTimelineStore.h"
#include "lag/TimelineBuckets.h"
#include "lag/TimelineRange.h"
#include "lag/TimelineSnapshot.h"
#include "platform/SerialQueue.h"
#include "processes/ProcessFamilies.h"
#include "processes/ProcessSampler.h"

#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
struct Platform;
}

class LagMonitor {
public:
    inline static const QString queueLabel = QStringLiteral("com.ostrawen.vantorix.lagmonitor");
    // Quiet samples save at most this often, and only at a minute boundary. Measured on the
    // monotonic clock: a wall clock set back must not hold saving off for the size of the jump.
    static constexpr std::chrono::seconds saveInterval{600};

    using UpdateCallback = std::function<void(std::vector<MinuteBucket>, std::vector<LagEvent>)>;
    using QueryCompletion = std::function<void(TimelineSnapshot)>;
    using SnapshotSource = std::function<ProcSnapshot()>;
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    enum class SaveReason { event, interval, flush };
    using SaveObserver = std::function<void(SaveReason reason, bool ok)>;

    enum class FlushResult {
        clean,          // nothing was unsaved, and this run has saved before
        nothingToSave,  // nothing was unsaved, and nothing was saved yet in this run
        saved,
        failed,    // the save ran and failed; the history stays staged
        timedOut,  // the queue did not get to it in time; the save still runs when it does
    };

    // `processes` takes a snapshot of every running process (for culprits); `appNameForPID` names the
    // regular app a process belongs to. Both run on the monitor's queue. `monotonic` is read as
    // each sample is ingested. Once `stop` says so (quitting), queries are dropped, one running
    // stops early, and no process snapshot is taken for an episode no later sample will close.
    // Touches nothing of the store until start().
    LagMonitor(std::unique_ptr<LagTimelineStore> store, SnapshotSource processes,
               ProcessFamilies::AppNameForPID appNameForPID, LagEventDetector detector = LagEventDetector(),
               MonotonicClock monotonic = std::chrono::steady_clock::now, platform::StopToken stop = {});
    // Culprits from the platform's process source; app names from its registry (regular apps only).
    LagMonitor(std::unique_ptr<LagTimelineStore> store, const platform::Platform& platform,
               LagEventDetector detector = LagEventDetector(),
               MonotonicClock monotonic = std::chrono::steady_clock::now, platform::StopToken stop = {});
    // Handles everything already queued, then stops; saves nothing more (see shutDown).
    ~LagMonitor();
    LagMonitor(const LagMonitor&) = delete;
    LagMonitor& operator=(const LagMonitor&) = delete;

    // The history in the user's data folder, the live machine's processes and apps, stopping once
    // the program quits. Destroyed by the process's exit: the application calls shutDown() while
    // Qt is still alive.
    static LagMonitor& shared();

    // Set these before start(); they take effect in queue order.
    void setOnUpdate(UpdateCallback callback);
    void setSaveObserver(SaveObserver observer);

    // Loads the history on the queue (only the first call does anything), then publishes once.
    // `now` stands in for the clock, read on the queue when absent.
    void start(std::optional<QDateTime> now = std::nullopt);
    void ingest(const LagSample& sample);
    // Saves unsaved history on the queue; doesn't wait.
    void flush();
    // Saves unsaved history and waits for it, at most `limit`: the path for quitting. Samples queued
    // before the call are handled (and so saved) first.
    FlushResult flushAndWait(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
    // The range on the queue, after everything queued before; `completion` runs on the queue. Once
    // the stop token says so, a query is dropped, and one running stops early.
    void query(const TimelineRangeSelection& selection, QueryCompletion completion,
               std::optional<QDateTime> now = std::nullopt);

    // Quitting: saves unsaved history after everything already queued (samples, queries), then
    // stops the queue and joins its thread; what is queued later is dropped. Never times out.
    // Idempotent; the later calls find nothing to save.
    FlushResult shutDown();
    // After shutDown, why its save failed (the file and the reason); empty when it did not.
    const QString& shutDownFailure() const { return shutDownFailure_; }

    // Blocks until everything queued so far has run (tests and tools).
    void waitUntilIdle() { queue_.waitUntilDrained(); }

private:
    void handle(const LagSample& sample, std::chrono::steady_clock::time_point at);
    void publish();
    bool saveNow(SaveReason reason);
    FlushResult flushNow();

    std::unique_ptr<LagTimelineStore> store_;
    LagEventDetector detector_;
    SnapshotSource processes_;
    ProcessFamilies::AppNameForPID appNameForPID_;
    std::optional<ProcSnapshot> primed_;
    bool started_ = false;
    MonotonicClock monotonic_;
    platform::StopToken stop_;
    std::optional<std::chrono::steady_clock::time_point> lastSave_;  // absent: before any sample
    bool savedThisRun_ = false;
    QString shutDownFailure_;
    UpdateCallback onUpdate_;
    SaveObserver saveObserver_;
    // Last: it is destroyed first, running what is queued while everything above still exists.
    platform::SerialQueue queue_{queueLabel};
};
