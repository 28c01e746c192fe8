#pragma once
// In-process notifications by name ("ZQCTriggerRefresh", "ZQVantorix_L10nDidChange" ...).
// Observers always run on the main (GUI) thread: a post from another thread is queued there and the
// poster does not wait.

#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

class NotificationCenter {
public:
    using Observer = std::function<void(const QString& name, const void* sender)>;
    using Token = quint64;

    static NotificationCenter& shared();

    // The observer runs on the main thread; `context` (optional) ends the subscription when destroyed.
    Token addObserver(const QString& name, Observer observer, QObject* context = nullptr);
    void removeObserver(Token token);

    // Runs observers at once when called on the main thread, else queues them there.
    void post(const QString& name, const void* sender = nullptr);

private:
    struct Entry {
        Token token;
        QString name;
        Observer observer;
        QObject* context;
    };
    void deliver(const QString& name, const void* sender);

    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token nextToken_ = 1;
};

}  // namespace platform
