#pragma once
// A serial work queue: one worker thread runs the submitted work in submission order.
// The thread carries the queue's label as its name (the kernel keeps the first 15 bytes) and runs
// at background priority (CpuScheduling.h).

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // stop().
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }

    // Returns at once; `work` runs later on the worker thread. False, and `work` dropped, once
    // stop() has begun, unless the queue's own work queues it.
    bool async(std::function<void()> work);

    // Runs every piece of work still queued (including work queued by that work), then joins the
    // worker; later work from other threads is dropped. Idempotent. Called from the queue's own
    // work it only refuses new work, since joining there could never end.
    void stop();

    // Blocks until the queue is empty and idle. Called from the queue's own work it returns at
    // once, since waiting there could never end.
    void waitUntilDrained();

    // True on the worker thread.
    bool isCurrent() const { return std::this_thread::get_id() == workerId_; }

private:
    void run();

    const QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::mutex joinMutex_;  // one stop() joins; a second waits for it
    std::thread worker_;  // starts once everything above exists
    std::thread::id workerId_;  // kept apart: stop() may be joining worker_ while others ask
};

}  // namespace platform
