/*
 * Runs all work on the lag history on one serial queue, so the store, the detector and the flags
 * need no lock. A sample goes through the detector first and then into the minute timeline. If
 * triggers come out, processes are read, events are built and stored, and the history is saved at
 * once; otherwise a save waits for a closed minute and for saveInterval. shutDown comes last:
 * called from outside the queue it flushes, joins the thread and then destroys the store.
 */
#include "lag/LagMonitor.h"

#include "lag/LagNarrative.h"
#include "platform/Platform.h"
#include "platform/Quitting.h"
#include "processes/AppNames.h"

#include <QTimeZone>
#include <future>
#include <variant>

namespace {

// Families handed to the event builder; it keeps the top 3.
constexpr size_t kFamiliesPerEvent = 8;

}  // namespace

// An empty clock is replaced here because ingest calls it for each sample, and calling an empty
// std::function throws.
LagMonitor::LagMonitor(std::unique_ptr<LagTimelineStore> store, SnapshotSource processes,
                       ProcessFamilies::AppNameForPID appNameForPID, LagEventDetector detector,
                       MonotonicClock monotonic, platform::StopToken stop)
    : store_(std::move(store)),
      detector_(std::move(detector)),
      processes_(std::move(processes)),
      appNameForPID_(std::move(appNameForPID)),
      monotonic_(monotonic ? std::move(monotonic) : MonotonicClock(std::chrono::steady_clock::now)),
      stop_(std::move(stop)) {}

// The token is copied, not moved: the lambda captures it as well, and the order in which the
// arguments are evaluated is not fixed.
LagMonitor::LagMonitor(std::unique_ptr<LagTimelineStore> store, const platform::Platform& platform,
                       LagEventDetector detector, MonotonicClock monotonic, platform::StopToken stop)
    : LagMonitor(
          std::move(store),
          [processes = platform.processes, system = platform.system, stop] {
              return processes && system ? ProcessSampler::snapshot(*processes, *system, stop) : ProcSnapshot{};
          },
          platform.apps ? AppNames::regularAppNameCallback(*platform.apps) : ProcessFamilies::AppNameForPID{},
          std::move(detector), std::move(monotonic), stop) {}

LagMonitor::~LagMonitor() = default;

LagMonitor& LagMonitor::shared() {
    static LagMonitor monitor(std::make_unique<LagTimelineStore>(LagTimelineStore::defaultFileURL()),
                              platform::livePlatform(), LagEventDetector(), std::chrono::steady_clock::now,
                              platform::quitting::token());
    return monitor;
}

void LagMonitor::setOnUpdate(UpdateCallback callback) {
    // Assigned on the queue, so a callback is not replaced while publish is calling it.
    queue_.async([this, callback = std::move(callback)]() mutable { onUpdate_ = std::move(callback); });
}

void LagMonitor::setSaveObserver(SaveObserver observer) {
    queue_.async([this, observer = std::move(observer)]() mutable { saveObserver_ = std::move(observer); });
}

void LagMonitor::start(std::optional<QDateTime> now) {
    queue_.async([this, now] {
        if (started_) return;
        started_ = true;
        store_->load(now.value_or(QDateTime::currentDateTimeUtc()));
        publish();
    });
}

void LagMonitor::ingest(const LagSample& sample) {
    // The clock is read while the lambda is being built, on the caller's thread, so time spent
    // waiting in the queue does not shift the save interval.
    queue_.async([this, sample, at = monotonic_()] { handle(sample, at); });
}

void LagMonitor::flush() {
    queue_.async([this] { flushNow(); });
}

LagMonitor::FlushResult LagMonitor::flushAndWait(std::chrono::milliseconds limit) {
    // Waiting on the queue from its own thread would block the very work being waited for.
    if (queue_.isCurrent()) return flushNow();
    // Shared with the queued work, which may outlive this call when it times out.
    auto done = std::make_shared<std::promise<FlushResult>>();
    std::future<FlushResult> result = done->get_future();
    // After shutDown nothing is left to save.
    if (!queue_.async([this, done] { done->set_value(flushNow()); })) return FlushResult::clean;
    if (result.wait_for(limit) != std::future_status::ready) return FlushResult::timedOut;
    return result.get();
}

LagMonitor::FlushResult LagMonitor::shutDown() {
    const auto flushLast = [this] {
        const FlushResult result = flushNow();
        if (result == FlushResult::failed) shutDownFailure_ = store_->saveFailureReason();
        return result;
    };
    // Called from a callback on the queue, the thread cannot join itself, so the flush runs
    // directly and the store stays until later.
    if (queue_.isCurrent()) {
        const FlushResult result = flushLast();
        queue_.stop();  // refuses new work; the thread is joined by a later call from outside
        return result;
    }
    // Capturing locals by reference works here, unlike in flushAndWait, because stop() joins the
    // thread before this frame ends.
    std::optional<FlushResult> result;
    // Read only after the join, which orders the write before it.
    queue_.async([&result, &flushLast] { result = flushLast(); });
    queue_.stop();
    // The history's lock and files are let go while the application is still whole.
    store_.reset();
    // No result means the queue refused the work, as after an earlier shutDown. store_ may be null
    // by then, so the answer comes from savedThisRun_ alone.
    if (result) return *result;
    return savedThisRun_ ? FlushResult::clean : FlushResult::nothingToSave;
}

void LagMonitor::query(const TimelineRangeSelection& selection, QueryCompletion completion,
                       std::optional<QDateTime> now) {
    queue_.async([this, selection, completion = std::move(completion), now] {
        // Stopped (quitting): nobody waits for the answer, and the history's save waits behind it.
        if (stop_.stopRequested()) return;
        TimelineSnapshot snapshot = store_->query(selection, now.value_or(QDateTime::currentDateTimeUtc()),
                                                  QTimeZone::systemTimeZone(), stop_);
        if (completion) completion(std::move(snapshot));
    });
}

LagMonitor::FlushResult LagMonitor::flushNow() {
    if (!store_->isDirty()) return savedThisRun_ ? FlushResult::clean : FlushResult::nothingToSave;
    return saveNow(SaveReason::flush) ? FlushResult::saved : FlushResult::failed;
}

bool LagMonitor::saveNow(SaveReason reason) {
    const bool ok = store_->save();
    // Once true it stays true: a later failed save does not undo it.
    savedThisRun_ = savedThisRun_ || ok;
    if (saveObserver_) saveObserver_(reason, ok);
    return ok;
}

void LagMonitor::publish() {
    if (onUpdate_) onUpdate_(store_->buckets(), store_->events());
}

void LagMonitor::handle(const LagSample& sample, std::chrono::steady_clock::time_point at) {
    // Must come first: cpuSpikeBuilding and recentSwapDeltaGB below are asked about the state that
    // includes this sample.
    const std::vector<LagTrigger> triggers = detector_.process(sample);

    // The snapshot taken when a CPU episode starts building gives the culprits' CPU over the episode.
    if (detector_.cpuSpikeBuilding()) {
        // Stopped (quitting): no later sample will close the episode, and reading every process
        // would hold the history's save.
        if (!primed_ && processes_ && !stop_.stopRequested()) primed_ = processes_();
    } else if (triggers.empty() && sample.cpuPercent < detector_.config().cpuRelease) {
        // A reading at or above cpuRelease keeps the snapshot even while no spike is building;
        // only a real drop discards it.
        primed_.reset();
    }

    // Added before the events, so a minute this sample closes is already staged when the event
    // save runs.
    const bool closedMinute = store_->add(sample);

    if (!triggers.empty()) {
        const ProcSnapshot current = processes_ ? processes_() : ProcSnapshot{};
        const std::vector<ProcEntry> entries = ProcessSampler::entries(current, primed_);
        primed_.reset();

        // The jump is looked up before any event is built, so every event of this sample gets the
        // same growth, wherever the jump stands in the list. With a recent delta of 0.4 and a jump
        // of 1.2, a CPU event built first also records 1.2.
        double swapDelta = detector_.recentSwapDeltaGB();
        for (const LagTrigger& trigger : triggers) {
            if (const auto* jump = std::get_if<LagTrigger::SwapJump>(&trigger.value)) {
                swapDelta = jump->deltaGB;
                break;
            }
        }
        const QTimeZone zone = QTimeZone::systemTimeZone();
        for (const LagTrigger& trigger : triggers) {
            const bool byCPU = std::holds_alternative<LagTrigger::CpuSpike>(trigger.value);
            std::vector<AppFamily> families = ProcessFamilies::aggregate(entries, appNameForPID_, byCPU);
            if (families.size() > kFamiliesPerEvent) families.resize(kFamiliesPerEvent);
            store_->add(LagNarrative::makeEvent(trigger, sample, families, swapDelta, zone));
        }
        // Only a successful save moves lastSave_. After a failure the history stays dirty and the
        // next closed minute may try again.
        if (saveNow(SaveReason::event)) lastSave_ = at;
        publish();
        return;
    }

    if (!closedMinute) return;
    // With a save at 0 s, a minute closed at 540 s is not due and one closed at 600 s is. Before
    // the first successful save, any closed minute is due.
    const bool due = !lastSave_ || at - *lastSave_ >= saveInterval;
    if (due && store_->isDirty() && saveNow(SaveReason::interval)) lastSave_ = at;
    publish();
}
