#pragma once
// Hands work from any thread to a QObject's thread, safely even while that object is being
// destroyed: close() (from the owner, before it goes) makes later posts do nothing.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

class MainThreadMailbox {
public:
    explicit MainThreadMailbox(QObject* target) : state_(std::make_shared<State>()) { state_->target = target; }

    // Any thread; returns at once. `work` runs from the target's event loop, unless the mailbox
    // was closed or the target destroyed first.
    void post(std::function<void()> work) const {
        std::lock_guard lock(state_->mutex);
        if (state_->target) QMetaObject::invokeMethod(state_->target, std::move(work), Qt::QueuedConnection);
    }

    void close() const {
        std::lock_guard lock(state_->mutex);
        state_->target = nullptr;
    }

private:
    struct State {
        std::mutex mutex;
        QObject* target = nullptr;
    };
    std::shared_ptr<State> state_;  // copies share it
};
