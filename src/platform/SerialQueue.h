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
    // Runs every piece of work still queued (including work queued by that work), then joins the
    // worker. Queuing from another thread while the destructor runs is the owner's bug.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }

    // Returns at once; `work` runs later on the worker thread.
    void async(std::function<void()> work);

    // Blocks until the queue is empty and idle. Called from the queue's own work it returns at
    // once, since waiting there could never end.
    void waitUntilDrained();

    // True on the worker thread.
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    void run();

    const QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once everything above exists
};

}  // namespace platform
