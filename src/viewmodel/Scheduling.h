#pragma once
// Time and threads for the view model: the clocks, timers on the main thread and background work
// whose result comes back to the main thread. Real ones in QtScheduling.h, fakes in fake/.

#include "viewmodel/RefreshPolicy.h"

#include <QDateTime>
#include <functional>
#include <memory>

class ViewModelClock {
public:
    virtual ~ViewModelClock() = default;
    // For sample times and anything shown or stored.
    virtual QDateTime wallNow() const = 0;
    // For intervals.
    virtual RefreshPolicy::TimePoint monotonicNow() const = 0;
};

// A repeating timer; destroying it stops it.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual double interval() const = 0;   // seconds
    virtual double tolerance() const = 0;  // seconds
};

// A call planned for later; destroying the handle cancels it if it has not run.
class PlannedCall {
public:
    virtual ~PlannedCall() = default;
};

// Timers on the main thread. Callbacks run there, from the event loop, never inside these calls.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // First firing one interval from now.
    virtual std::unique_ptr<RepeatingTimer> repeating(double interval, double tolerance, std::function<void()> fire) = 0;
    virtual std::unique_ptr<PlannedCall> singleShot(double delay, std::function<void()> fire) = 0;
};

enum class TaskPriority { utility, userInitiated };

// Detached background work whose result comes back to the main thread.
class BackgroundExecutor {
public:
    virtual ~BackgroundExecutor() = default;
    // `work` runs off the main thread; the function it returns then runs on the main thread.
    virtual void run(TaskPriority priority, std::function<std::function<void()>()> work) = 0;
    // Blocks until the work started so far has finished (quitting).
    virtual void waitForAll() = 0;

    template <typename Result>
    void run(TaskPriority priority, std::function<Result()> work, std::function<void(Result)> done) {
        run(priority, [work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
            auto result = std::make_shared<Result>(work());
            return [done = std::move(done), result] { done(std::move(*result)); };
        });
    }
};
