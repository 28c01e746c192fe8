#pragma once
// The real clocks, timers and background work: QTimer on the main thread, a thread pool off it.

#include "viewmodel/MainThreadMailbox.h"
#include "viewmodel/Scheduling.h"

#include <QThreadPool>
#include <Qt>
#include <memory>

class SystemClock final : public ViewModelClock {
public:
    QDateTime wallNow() const override;
    RefreshPolicy::TimePoint monotonicNow() const override;
};

// The coarsest Qt timer type whose accuracy stays within the tolerance: coarse timers let the
// system batch wake-ups.
Qt::TimerType timerTypeFor(double interval, double tolerance);

// Needs a QCoreApplication; use on the main thread.
class QtScheduler final : public Scheduler {
public:
    std::unique_ptr<RepeatingTimer> repeating(double interval, double tolerance, std::function<void()> fire) override;
    std::unique_ptr<PlannedCall> singleShot(double delay, std::function<void()> fire) override;
};

// Work runs on a pool of low-priority threads; results return through the main thread's event
// loop. Results that arrive once the application is quitting are dropped. Create it on the main
// thread after the QCoreApplication.
class ThreadPoolExecutor final : public BackgroundExecutor {
public:
    ThreadPoolExecutor();
    ~ThreadPoolExecutor() override;  // waits for work in flight

    using BackgroundExecutor::run;
    void run(TaskPriority priority, std::function<std::function<void()>()> work) override;
    void waitForAll() override { pool_.waitForDone(); }
    // Waits at most `ms` for the work in flight; false when some is still running.
    bool waitForDone(int ms) { return pool_.waitForDone(ms); }

private:
    MainThreadMailbox results_;
    QThreadPool pool_;
};
