#pragma once
// The names of the running apps, by PID and by bundle path, for the process pass. Enumerating the
// registry is costly, so the last answer is kept for up to 60 s and dropped as soon as the registry
// reports an app launch or exit.

#include <QHash>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class AppRegistry;
struct RunningApp;
}

class RunningAppsCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::duration<double> lifetime{60.0};

    struct Snapshot {
        QHash<int32_t, QString> pids;     // PID to the app's name
        QHash<QString, QString> bundles;  // bundle path to the app's name
    };

    // `apps` must outlive the cache.
    explicit RunningAppsCache(platform::AppRegistry& apps, std::function<Clock::time_point()> now = Clock::now);
    ~RunningAppsCache();
    RunningAppsCache(const RunningAppsCache&) = delete;
    RunningAppsCache& operator=(const RunningAppsCache&) = delete;

    // On the live machine's registry; created on first use, never destroyed.
    static RunningAppsCache& shared();

    // The cached maps while younger than `lifetime`, else both rebuilt from one enumeration. The
    // first call starts listening for launches and exits.
    Snapshot snapshot();
    void invalidate();

    // Every app with a bundle and a name, accessory apps included, prohibited ones left out. A later
    // app with the same PID wins.
    static QHash<int32_t, QString> runningAppNames(platform::AppRegistry& apps);
    // Every named app whose bundle stands on its own (not nested in another bundle), whatever its
    // activation policy.
    static QHash<QString, QString> runningBundleNames(platform::AppRegistry& apps);
    // Same, from the live machine.
    static QHash<int32_t, QString> runningAppNames();
    static QHash<QString, QString> runningBundleNames();

    static QHash<int32_t, QString> appNames(const std::vector<platform::RunningApp>& running);
    static QHash<QString, QString> bundleNames(const std::vector<platform::RunningApp>& running);

private:
    struct State;

    platform::AppRegistry& apps_;
    const std::function<Clock::time_point()> now_;
    // Shared with the registry's listener, which may outlive a call on another thread.
    std::shared_ptr<State> state_;
};
