#pragma once
// The running-application registry: which running processes are apps, with their names and bundles.
// On Linux an app is a process in a systemd user app unit whose id names a desktop entry; the
// desktop entry plays the bundle.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

enum class ActivationPolicy { regular, accessory, prohibited };

struct RunningApp {
    int32_t pid = 0;
    std::optional<QString> localizedName;
    std::optional<QString> bundlePath;        // the desktop entry's path
    std::optional<QString> bundleIdentifier;  // the desktop entry's id
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool operator==(const RunningApp&) const = default;
};

// Safe to use from any thread.
class AppRegistry {
public:
    using Listener = std::function<void()>;
    using ListenerToken = uint64_t;

    virtual ~AppRegistry() = default;

    // In the registry's order (by PID).
    virtual std::vector<RunningApp> runningApplications() = 0;
    virtual std::optional<RunningApp> application(int32_t pid) = 0;
    // The app whose app unit holds this process, for any process of the unit (not only its main
    // PID). By default only the main PID is known.
    virtual std::optional<RunningApp> appForPid(int32_t pid) { return application(pid); }
    // appForPid of each, in order.
    virtual std::vector<std::optional<RunningApp>> appsForPids(const std::vector<int32_t>& pids) {
        std::vector<std::optional<RunningApp>> apps;
        apps.reserve(pids.size());
        for (const int32_t pid : pids) apps.push_back(appForPid(pid));
        return apps;
    }

    // Called (on whatever thread notices) when an app launches or exits.
    virtual ListenerToken addLaunchOrExitListener(Listener listener) = 0;
    virtual void removeListener(ListenerToken token) = 0;
};

// The launch/exit listeners of a registry. Listeners run without the lock held, so they may add or
// remove listeners.
class AppListenerList {
public:
    AppRegistry::ListenerToken add(AppRegistry::Listener listener) {
        std::lock_guard lock(mutex_);
        const AppRegistry::ListenerToken token = nextToken_++;
        listeners_.emplace(token, std::move(listener));
        return token;
    }
    void remove(AppRegistry::ListenerToken token) {
        std::lock_guard lock(mutex_);
        listeners_.erase(token);
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return listeners_.size();
    }
    void notifyAll() const {
        std::vector<AppRegistry::Listener> toCall;
        {
            std::lock_guard lock(mutex_);
            for (const auto& entry : listeners_) toCall.push_back(entry.second);
        }
        for (const auto& listener : toCall) listener();
    }

private:
    mutable std::mutex mutex_;
    std::map<AppRegistry::ListenerToken, AppRegistry::Listener> listeners_;
    AppRegistry::ListenerToken nextToken_ = 1;
};

}  // namespace platform
