#pragma once
// In-process notifications by name ("ZQCTriggerRefresh", "ZQVantorix_L10nDidChange" ...).
// Observers always run on the main (GUI) thread: a post from another thread is queued there and the
// poster does not wait. Without a QCoreApplication (tools, some tests) delivery is synchronous.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform {

class NotificationCenter {
public:
    using Observer = std::function<void(const QString& name, const void* sender)>;
    using Token = quint64;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& shared();

    // The observer runs on the main thread; `context` (optional) ends the subscription when destroyed.
    // Safe from any thread, and from inside an observer.
    Token addObserver(const QString& name, Observer observer, QObject* context = nullptr);
    // An observer removed while a post is being delivered is not called for the rest of it.
    void removeObserver(Token token);

    // Runs observers at once when called on the main thread, else queues them there.
    void post(const QString& name, const void* sender = nullptr);

private:
    struct State;
    // Shared with queued deliveries, which do nothing once the centre is gone.
    std::shared_ptr<State> state_;
};

}  // namespace platform
