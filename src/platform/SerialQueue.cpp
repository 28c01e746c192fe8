#include "platform/SerialQueue.h"

#include "platform/CpuScheduling.h"

#include <QByteArray>
#include <pthread.h>

namespace platform {

namespace {

// The kernel keeps 15 bytes of a thread name; cut there without splitting a UTF-8 sequence.
QByteArray threadName(const QString& label) {
    QByteArray name = label.toUtf8();
    constexpr qsizetype kMax = 15;
    if (name.size() <= kMax) return name;
    qsizetype cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.truncate(cut);
    return name;
}

}  // namespace

SerialQueue::SerialQueue(QString label)
    : label_(std::move(label)), worker_([state = state_, name = threadName(label_)] { run(state, name); }) {
    workerId_ = worker_.get_id();
}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (isCurrent()) return;
    std::lock_guard join(joinMutex_);
    if (worker_.joinable()) worker_.join();
}

bool SerialQueue::stopBy(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
    if (isCurrent()) return false;
    if (!state_->idle.wait_until(lock, deadline, [this] { return state_->finished; })) return false;
    lock.unlock();
    stop();  // it has left its loop: the join is at once
    return true;
}

void SerialQueue::abandon() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->pending);
    }
    state_->wake.notify_one();
    std::lock_guard join(joinMutex_);
    if (worker_.joinable()) worker_.detach();
}

bool SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping && !isCurrent()) return false;
        state_->pending.push_back(std::move(work));
    }
    state_->wake.notify_one();
    return true;
}

void SerialQueue::waitUntilDrained() {
    if (isCurrent()) return;
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->pending.empty() && !state_->busy; });
}

void SerialQueue::run(const std::shared_ptr<State>& state, const QByteArray& name) {
    pthread_setname_np(pthread_self(), name.constData());
    // Both queues of the program (the lag monitor's, the report export's) do background work.
    lowerCurrentThreadToUtility();

    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&state] { return state->stopping || !state->pending.empty(); });
        if (state->pending.empty()) break;  // stopping, and everything queued has run
        std::function<void()> work = std::move(state->pending.front());
        state->pending.pop_front();
        state->busy = true;
        lock.unlock();
        if (work) work();
        work = nullptr;  // captured state dies on this thread, before the queue looks idle
        lock.lock();
        state->busy = false;
        if (state->pending.empty()) state->idle.notify_all();
    }
    state->finished = true;
    state->idle.notify_all();
}

}  // namespace platform
