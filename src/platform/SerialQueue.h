#pragma once
// A serial work queue: one worker thread runs the submitted work in submission order.
// The thread carries the queue's label as its name (the kernel keeps the first 15 bytes) and runs
// at background priority (CpuScheduling.h).

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
    // stop(), waiting for the worker only until `deadline`: true once it is joined, false while it
    // still runs (ask again, or abandon()).
    bool stopBy(std::chrono::steady_clock::time_point deadline);
    // After a stopBy that ran out: the work not yet begun is dropped, and the worker is left to end
    // on its own once the work it runs returns (a write stuck on a frozen disk may never return).
    // What that work holds stays alive until then; the queue itself may be destroyed at once.
    void abandon();

    // Blocks until the queue is empty and idle. Called from the queue's own work it returns at
    // once, since waiting there could never end.
    void waitUntilDrained();

    // True on the worker thread.
    bool isCurrent() const { return std::this_thread::get_id() == workerId_; }

private:
    // Shared with the worker, which an abandoned queue leaves running.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void()>> pending;
        bool busy = false;
        bool stopping = false;
        bool finished = false;  // the worker left its loop
    };
    static void run(const std::shared_ptr<State>& state, const QByteArray& name);

    const QString label_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
    std::mutex joinMutex_;  // one stop() joins; a second waits for it
    std::thread worker_;  // starts once everything above exists
    std::thread::id workerId_;  // kept apart: stop() may be joining worker_ while others ask
};

}  // namespace platform
