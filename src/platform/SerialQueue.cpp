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

SerialQueue::SerialQueue(QString label) : label_(std::move(label)), worker_([this] { run(); }) {
    workerId_ = worker_.get_id();
}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (isCurrent()) return;
    std::lock_guard join(joinMutex_);
    if (worker_.joinable()) worker_.join();
}

bool SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !isCurrent()) return false;
        pending_.push_back(std::move(work));
    }
    wake_.notify_one();
    return true;
}

void SerialQueue::waitUntilDrained() {
    if (isCurrent()) return;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

void SerialQueue::run() {
    const QByteArray name = threadName(label_);
    pthread_setname_np(pthread_self(), name.constData());
    // Both queues of the program (the lag monitor's, the report export's) do background work.
    lowerCurrentThreadToUtility();

    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) break;  // stopping, and everything queued has run
        std::function<void()> work = std::move(pending_.front());
        pending_.pop_front();
        busy_ = true;
        lock.unlock();
        if (work) work();
        work = nullptr;  // captured state dies on this thread, before the queue looks idle
        lock.lock();
        busy_ = false;
        if (pending_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

}  // namespace platform
