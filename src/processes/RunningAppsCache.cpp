/*
 * Serves app names by PID and by bundle path from one stored enumeration of the registry. The
 * first snapshot() registers a listener that clears the stored maps on a launch or exit; later
 * calls return them until they are cleared or too old, then enumerate again. The mutable data sits
 * in a shared State behind one mutex, and registry calls are made without holding it.
 */
#include "processes/RunningAppsCache.h"

#include "platform/AppRegistry.h"
#include "platform/Platform.h"
#include "processes/AppAttribution.h"

#include <mutex>
#include <optional>

struct RunningAppsCache::State {
    struct Cached {
        Clock::time_point at;
        Snapshot maps;
    };

    std::mutex lock;
    std::optional<Cached> cached;          // guarded by lock
    bool listening = false;                // guarded by lock
    std::optional<platform::AppRegistry::ListenerToken> token;  // guarded by lock

    void invalidate() {
        std::lock_guard guard(lock);
        cached.reset();
    }
};

RunningAppsCache::RunningAppsCache(platform::AppRegistry& apps, std::function<Clock::time_point()> now)
    : apps_(apps), now_(std::move(now)), state_(std::make_shared<State>()) {}

RunningAppsCache::~RunningAppsCache() {
    std::optional<platform::AppRegistry::ListenerToken> token;
    {
        std::lock_guard guard(state_->lock);
        // Copied out so that the lock is free during removeListener: a listener running at that
        // moment may be waiting for it in invalidate().
        token = state_->token;
    }
    if (token) apps_.removeListener(*token);
}

RunningAppsCache& RunningAppsCache::shared() {
    // Held by pointer and never deleted, so no destructor runs at program exit while other threads
    // may still use the cache.
    static RunningAppsCache* const instance = new RunningAppsCache(*platform::livePlatform().apps);
    return *instance;
}

RunningAppsCache::Snapshot RunningAppsCache::snapshot() {
    bool startListening = false;
    {
        std::lock_guard guard(state_->lock);
        // Tested and set under one lock, so of several first callers only one registers a
        // listener.
        if (!state_->listening) {
            state_->listening = true;
            startListening = true;
        }
    }
    if (startListening) {
        // Registered outside our lock: the registry takes its own.
        std::weak_ptr<State> weak = state_;
        // Captures a weak pointer: a call arriving after the cache is gone finds no state and does
        // nothing.
        const auto token = apps_.addLaunchOrExitListener([weak] {
            if (const auto state = weak.lock()) state->invalidate();
        });
        std::lock_guard guard(state_->lock);
        state_->token = token;
    }

    {
        std::lock_guard guard(state_->lock);
        // A monotonic clock: setting the wall clock back cannot keep stale names alive.
        if (state_->cached && now_() - state_->cached->at < lifetime) return state_->cached->maps;
    }

    // Enumerated without the lock, so callers are not blocked meanwhile; two may enumerate at
    // once, and the last to finish sets the cache.
    const std::vector<platform::RunningApp> running = apps_.runningApplications();
    Snapshot maps{appNames(running), bundleNames(running)};
    std::lock_guard guard(state_->lock);
    // Stamped after the enumeration, so its duration does not count towards the lifetime.
    state_->cached = State::Cached{now_(), maps};
    return maps;
}

void RunningAppsCache::invalidate() { state_->invalidate(); }

QHash<int32_t, QString> RunningAppsCache::appNames(const std::vector<platform::RunningApp>& running) {
    QHash<int32_t, QString> names;
    for (const platform::RunningApp& app : running) {
        if (app.activationPolicy == platform::ActivationPolicy::prohibited) continue;
        // The path only has to exist here; whether the bundle is nested matters to bundleNames
        // alone.
        if (!app.bundlePath) continue;
        if (!app.localizedName || app.localizedName->isEmpty()) continue;
        names.insert(app.pid, *app.localizedName);
    }
    return names;
}

namespace {

// A bundle that stands on its own: a top-level ".app" bundle, or (the Linux form) a desktop entry
// outside any ".app" bundle.
bool isTopLevelBundle(const QString& path) {
    // For an "A.app" that contains "B.app", the path of the inner one has "A.app" as its outermost
    // bundle, so it is refused.
    if (const auto outermost = AppAttribution::outermostAppBundle(path)) return *outermost == path;
    return path.endsWith(QStringLiteral(".desktop"));
}

}  // namespace

QHash<QString, QString> RunningAppsCache::bundleNames(const std::vector<platform::RunningApp>& running) {
    QHash<QString, QString> names;
    for (const platform::RunningApp& app : running) {
        if (!app.bundlePath) continue;
        if (!app.localizedName || app.localizedName->isEmpty()) continue;
        if (!isTopLevelBundle(*app.bundlePath)) continue;
        // Several instances of one bundle share a key, and the last one listed gives the name.
        names.insert(*app.bundlePath, *app.localizedName);
    }
    return names;
}

QHash<int32_t, QString> RunningAppsCache::runningAppNames(platform::AppRegistry& apps) {
    return appNames(apps.runningApplications());
}

QHash<QString, QString> RunningAppsCache::runningBundleNames(platform::AppRegistry& apps) {
    return bundleNames(apps.runningApplications());
}

QHash<int32_t, QString> RunningAppsCache::runningAppNames() {
    return runningAppNames(*platform::livePlatform().apps);
}

QHash<QString, QString> RunningAppsCache::runningBundleNames() {
    return runningBundleNames(*platform::livePlatform().apps);
}
