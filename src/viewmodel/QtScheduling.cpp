/*
 * Supplies time, timers and background work on top of Qt. Both timer classes pass each timeout
 * through a second, queued call bound to a guard object they own, so destroying the timer also
 * cancels a firing already waiting. The executor runs work on its pool and posts the returned
 * function through a mailbox to the application's thread.
 */
#include "viewmodel/QtScheduling.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Zero, negative, infinite and NaN inputs give 0. The cap of one day, 86400000 ms, keeps the
// result within an int; 1.5 gives 1500.
int milliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return static_cast<int>(std::lround(std::min(seconds, 86400.0) * 1000));
}

class QtRepeatingTimer final : public RepeatingTimer {
public:
    QtRepeatingTimer(double interval, double tolerance, std::function<void()> fire)
        : interval_(interval), tolerance_(tolerance) {
        timer_.setTimerType(timerTypeFor(interval, tolerance));
        timer_.setInterval(milliseconds(interval));
        // The firing is handed to the event loop, so a callback that replaces this timer never
        // destroys it from inside its own signal.
        QObject::connect(&timer_, &QTimer::timeout, &guard_, [this, fire = std::move(fire)] {
            QMetaObject::invokeMethod(&guard_, fire, Qt::QueuedConnection);
        });
        timer_.start();
    }
    double interval() const override { return interval_; }
    double tolerance() const override { return tolerance_; }

private:
    double interval_;
    double tolerance_;
    QObject guard_;  // queued firings die with it
    QTimer timer_;
};

// Destroying the object cancels the call, whether the timer is still running or its firing is
// already queued.
class QtPlannedCall final : public PlannedCall {
public:
    QtPlannedCall(double delay, std::function<void()> fire) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &guard_, [this, fire = std::move(fire)] {
            QMetaObject::invokeMethod(&guard_, fire, Qt::QueuedConnection);
        });
        timer_.start(milliseconds(delay));
    }

private:
    QObject guard_;
    QTimer timer_;
};

}  // namespace

QDateTime SystemClock::wallNow() const { return QDateTime::currentDateTimeUtc(); }

RefreshPolicy::TimePoint SystemClock::monotonicNow() const { return RefreshPolicy::Clock::now(); }

// Examples: interval 10 with tolerance 0.6 is very coarse; 2.5 with 0.5 is coarse, as it is not
// whole seconds but 0.5 exceeds 0.125; 10 with 0.2 is precise.
Qt::TimerType timerTypeFor(double interval, double tolerance) {
    // A very coarse timer fires within half a second of its whole-second interval, a coarse one
    // within 5 % of it.
    const bool wholeSeconds = std::fabs(interval - std::round(interval)) < 1e-9 && interval >= 1;
    if (wholeSeconds && tolerance >= 0.5) return Qt::VeryCoarseTimer;
    if (tolerance >= interval * 0.05) return Qt::CoarseTimer;
    return Qt::PreciseTimer;
}

std::unique_ptr<RepeatingTimer> QtScheduler::repeating(double interval, double tolerance, std::function<void()> fire) {
    return std::make_unique<QtRepeatingTimer>(interval, tolerance, std::move(fire));
}

std::unique_ptr<PlannedCall> QtScheduler::singleShot(double delay, std::function<void()> fire) {
    return std::make_unique<QtPlannedCall>(delay, std::move(fire));
}

ThreadPoolExecutor::ThreadPoolExecutor() : results_(QCoreApplication::instance()) {
    // Late results must not reach an application that is being torn down.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The lambda holds a copy of the mailbox, which shares its state, so it stays valid even
        // if the executor is gone by then.
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [results = results_] { results.close(); });
    }
    pool_.setObjectName(QStringLiteral("vantorix-background"));
    pool_.setThreadPriority(QThread::LowPriority);
}

ThreadPoolExecutor::~ThreadPoolExecutor() { pool_.waitForDone(); }

void ThreadPoolExecutor::run(TaskPriority priority, std::function<std::function<void()>()> work) {
    // work() runs on the pool thread, before post() takes the mailbox lock, so slow work does not
    // hold up close(). The 1 or 0 only orders waiting tasks, user-initiated ones first; it does
    // not change the thread priority.
    pool_.start(
        [results = results_, work = std::move(work)] { results.post(work()); },
        priority == TaskPriority::userInitiated ? 1 : 0);
}
