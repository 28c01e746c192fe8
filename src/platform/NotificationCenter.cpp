/*
 * Keeps a list of subscriptions and hands a post to those whose name matches, in the order they
 * were added. Adding, removing and delivering share one State guarded by its mutex. A post on the
 * application's thread, or with no application, goes straight to State::deliver; one from another
 * thread passes through the application's event loop, so it arrives only once that loop runs.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

struct NotificationCenter::State {
    struct Entry {
        Token token = 0;
        QString name;
        std::shared_ptr<const Observer> observer;
        QPointer<QObject> context;
        // Tells a subscription made without a context from one whose context was destroyed: the
        // QPointer is null in both.
        bool hasContext = false;

        bool expired() const { return hasContext && context.isNull(); }
    };

    std::mutex mutex;
    std::vector<Entry> entries;
    Token nextToken = 1;

    // The caller holds the mutex, which is not recursive, so locking again here would deadlock.
    void pruneLocked() {
        std::erase_if(entries, [](const Entry& e) { return e.expired(); });
    }

    // Still subscribed: an earlier observer of the same post may have removed it.
    bool isLive(Token token) {
        std::lock_guard lock(mutex);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [token](const Entry& e) { return e.token == token; });
        return it != entries.end() && !it->expired();
    }

    void deliver(const QString& name, const void* sender) {
        // A snapshot: an observer added during this post waits for the next, and the shared
        // pointer keeps a callable alive while it removes itself. With tokens 1, 2 and 3 matching,
        // if 1 removes 2, isLive(2) is false and 3 runs next.
        std::vector<std::pair<Token, std::shared_ptr<const Observer>>> targets;
        {
            std::lock_guard lock(mutex);
            pruneLocked();
            for (const Entry& e : entries) {
                if (e.name == name) targets.emplace_back(e.token, e.observer);
            }
        }
        // No lock held while observers run: they may add or remove observers, or post.
        for (const auto& [token, observer] : targets) {
            if (isLive(token)) (*observer)(name, sender);
        }
    }
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Observer observer,
                                                          QObject* context) {
    std::lock_guard lock(state_->mutex);
    state_->pruneLocked();
    State::Entry entry;
    entry.token = state_->nextToken++;
    entry.name = name;
    entry.observer = std::make_shared<const Observer>(std::move(observer));
    entry.context = context;
    entry.hasContext = context != nullptr;
    state_->entries.push_back(std::move(entry));
    // Read while still locked, since another thread could append its own entry.
    return state_->entries.back().token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->entries, [token](const State::Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const QString& name, const void* sender) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        state_->deliver(name, sender);
        return;
    }
    std::weak_ptr<State> weak = state_;
    QMetaObject::invokeMethod(
        app,
        [weak, name, sender] {
            // The locked pointer keeps the state alive until the delivery ends.
            if (auto state = weak.lock()) state->deliver(name, sender);
        },
        Qt::QueuedConnection);
}

}  // namespace platform
