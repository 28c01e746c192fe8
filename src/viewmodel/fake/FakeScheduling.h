#pragma once
// Virtual time for tests: a clock that moves only when told, a scheduler whose timers fire as that
// clock advances, and an executor that runs queued background work when the test says so.

#include "viewmodel/Scheduling.h"

#include <QTimeZone>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace fake {

class FakeClock final : public ViewModelClock {
public:
    QDateTime wallNow() const override { return wall_; }
    RefreshPolicy::TimePoint monotonicNow() const override { return mono_; }

    // Both clocks move forward together.
    void advance(double seconds);
    void setWall(const QDateTime& wall) { wall_ = wall; }  // a clock set by the user
    double elapsed() const;  // monotonic seconds since creation

private:
    QDateTime wall_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    RefreshPolicy::TimePoint mono_{};
};

class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(FakeClock& clock);
    ~FakeScheduler() override;

    std::unique_ptr<RepeatingTimer> repeating(double interval, double tolerance, std::function<void()> fire) override;
    std::unique_ptr<PlannedCall> singleShot(double delay, std::function<void()> fire) override;

    // Moves the clock forward, firing every timer and planned call that falls due, in time order.
    void advance(double seconds);

    struct TimerRecord {
        double createdAt = 0;  // seconds on the fake clock
        double interval = 0;
        double tolerance = 0;
        bool alive = false;
    };
    // Every repeating timer ever created, oldest first.
    std::vector<TimerRecord> timers() const;
    int liveTimerCount() const;
    int pendingCallCount() const;

    struct State;

private:
    FakeClock& clock_;
    std::shared_ptr<State> state_;
};

class FakeExecutor final : public BackgroundExecutor {
public:
    using BackgroundExecutor::run;
    void run(TaskPriority priority, std::function<std::function<void()>()> work) override;
    // Nothing runs on its own here: what is queued waits for the test.
    void waitForAll() override {}

    int pending() const { return static_cast<int>(queue_.size()); }
    TaskPriority priorityOf(int index) const { return queue_.at(static_cast<size_t>(index)).priority; }
    // Runs the oldest queued job's work and then its result, as if it had just come back.
    bool runNext();
    // Runs the queued job at `index` out of turn: work that finishes before older work.
    bool runAt(int index);
    // Runs jobs until none is left, those queued meanwhile included.
    int runAll();

private:
    struct Job {
        TaskPriority priority;
        std::function<std::function<void()>()> work;
    };
    std::deque<Job> queue_;
};

}  // namespace fake
