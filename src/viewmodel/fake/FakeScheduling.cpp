/*
 * Drives time-based code deterministically on the calling thread. Creating a timer or planned call
 * puts an entry in a state shared with the returned handle, and destroying the handle takes the
 * entry out, so a caller must keep the handle for as long as the callback should fire. Advancing
 * the scheduler picks the earliest entry, moves the clock to its due time and runs it, until
 * nothing more is due. Background jobs wait in a separate queue, untouched by the clock.
 */
#include "viewmodel/fake/FakeScheduling.h"

#include <algorithm>
#include <cmath>

namespace fake {

void FakeClock::advance(double seconds) {
    const auto step = std::chrono::duration_cast<RefreshPolicy::Clock::duration>(std::chrono::duration<double>(seconds));
    mono_ += step;
    // Rounded to whole milliseconds: a step of 0.0004 s leaves the wall time where it was.
    wall_ = wall_.addMSecs(std::llround(seconds * 1000));
}

double FakeClock::elapsed() const {
    return std::chrono::duration<double>(mono_ - RefreshPolicy::TimePoint{}).count();
}

struct FakeScheduler::State {
    struct Entry {
        double due = 0;
        double interval = 0;  // 0 for a planned call
        uint64_t order = 0;   // creation order breaks ties
        std::shared_ptr<std::function<void()>> fire;
    };
    std::map<uint64_t, Entry> entries;
    std::vector<TimerRecord> records;
    // Timer id to index in records; the two differ because planned calls draw ids too: timer 1,
    // call 2, timer 3 puts timer 3 at index 1.
    std::map<uint64_t, size_t> recordOf;
    uint64_t next = 1;
};

namespace {

class FakeTimer final : public RepeatingTimer {
public:
    FakeTimer(std::weak_ptr<FakeScheduler::State> state, uint64_t id, double interval, double tolerance)
        : state_(std::move(state)), id_(id), interval_(interval), tolerance_(tolerance) {}
    ~FakeTimer() override {
        // A handle that outlives the scheduler finds no state and does nothing. The record stays,
        // marked dead, since timers() reports past timers too.
        if (auto state = state_.lock()) {
            state->entries.erase(id_);
            state->records[state->recordOf[id_]].alive = false;
        }
    }
    double interval() const override { return interval_; }
    double tolerance() const override { return tolerance_; }

private:
    std::weak_ptr<FakeScheduler::State> state_;
    uint64_t id_;
    double interval_;
    double tolerance_;
};

class FakeCall final : public PlannedCall {
public:
    FakeCall(std::weak_ptr<FakeScheduler::State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
    ~FakeCall() override {
        // Once the call has fired, its entry is already gone and this erases nothing.
        if (auto state = state_.lock()) state->entries.erase(id_);
    }

private:
    std::weak_ptr<FakeScheduler::State> state_;
    uint64_t id_;
};

}  // namespace

FakeScheduler::FakeScheduler(FakeClock& clock) : clock_(clock), state_(std::make_shared<State>()) {}

FakeScheduler::~FakeScheduler() = default;

std::unique_ptr<RepeatingTimer> FakeScheduler::repeating(double interval, double tolerance, std::function<void()> fire) {
    const uint64_t id = state_->next++;
    const double now = clock_.elapsed();
    state_->entries[id] = State::Entry{now + interval, interval, id, std::make_shared<std::function<void()>>(std::move(fire))};
    state_->recordOf[id] = state_->records.size();
    state_->records.push_back(TimerRecord{now, interval, tolerance, true});
    return std::make_unique<FakeTimer>(state_, id, interval, tolerance);
}

std::unique_ptr<PlannedCall> FakeScheduler::singleShot(double delay, std::function<void()> fire) {
    const uint64_t id = state_->next++;
    state_->entries[id] = State::Entry{clock_.elapsed() + delay, 0, id, std::make_shared<std::function<void()>>(std::move(fire))};
    return std::make_unique<FakeCall>(state_, id);
}

void FakeScheduler::advance(double seconds) {
    const double end = clock_.elapsed() + seconds;
    constexpr double epsilon = 1e-9;
    for (;;) {
        // Searched anew on each pass, since a callback may add or drop entries.
        auto due = std::min_element(state_->entries.begin(), state_->entries.end(), [](const auto& a, const auto& b) {
            return a.second.due < b.second.due || (a.second.due == b.second.due && a.second.order < b.second.order);
        });
        // The margin absorbs rounding: a 0.1 s timer's third due time adds up to
        // 0.30000000000000004, yet must fire in advance(0.3).
        if (due == state_->entries.end() || due->second.due > end + epsilon) break;
        const uint64_t id = due->first;
        const double when = due->second.due;
        auto fire = due->second.fire;  // kept alive while it runs, even if the entry goes
        if (when > clock_.elapsed()) clock_.advance(when - clock_.elapsed());
        // Settled before the callback runs, as that may destroy its own handle and invalidate this
        // iterator. The next due time counts from the last one, not from now: advancing 25 s from
        // 0 fires a 10 s timer at 10 and 20 and leaves it due at 30.
        if (due->second.interval > 0) {
            due->second.due += due->second.interval;
        } else {
            state_->entries.erase(id);
        }
        (*fire)();
    }
    if (end > clock_.elapsed()) clock_.advance(end - clock_.elapsed());
}

std::vector<FakeScheduler::TimerRecord> FakeScheduler::timers() const { return state_->records; }

int FakeScheduler::liveTimerCount() const {
    return static_cast<int>(std::count_if(state_->records.begin(), state_->records.end(),
                                          [](const TimerRecord& r) { return r.alive; }));
}

int FakeScheduler::pendingCallCount() const {
    return static_cast<int>(std::count_if(state_->entries.begin(), state_->entries.end(),
                                          [](const auto& e) { return e.second.interval == 0; }));
}

void FakeExecutor::run(TaskPriority priority, std::function<std::function<void()>()> work) {
    queue_.push_back(Job{priority, std::move(work)});
}

bool FakeExecutor::runNext() {
    if (queue_.empty()) return false;
    Job job = std::move(queue_.front());
    // Removed before it runs, so jobs queued by the work or its result line up behind those still
    // waiting.
    queue_.pop_front();
    std::function<void()> done = job.work();
    done();
    return true;
}

int FakeExecutor::runAll() {
    int count = 0;
    while (runNext()) ++count;
    return count;
}

}  // namespace fake
