#pragma once
// An in-memory running-application registry for tests: set the apps, map helper PIDs to them, and
// fire launch/exit events by hand.

#include "platform/AppRegistry.h"

#include <map>

namespace platform {

class FakeAppRegistry final : public AppRegistry {
public:
    // Replaces the apps; does not notify (call simulateLaunchOrExit for that).
    void setApps(std::vector<RunningApp> apps);
    // A process of the app whose main PID is `appPid` (a helper in its unit): appForPid finds it.
    void addHelper(int32_t helperPid, int32_t appPid);
    // Calls every listener on the calling thread.
    void simulateLaunchOrExit();

    // How often runningApplications() was called: tests check that a cache spares enumerations.
    int enumerationCount() const;
    size_t listenerCount() const;

    std::vector<RunningApp> runningApplications() override;
    std::optional<RunningApp> application(int32_t pid) override;
    std::optional<RunningApp> appForPid(int32_t pid) override;
    ListenerToken addLaunchOrExitListener(Listener listener) override;
    void removeListener(ListenerToken token) override;

private:
    mutable std::mutex mutex_;
    std::vector<RunningApp> apps_;
    std::map<int32_t, int32_t> helpers_;
    int enumerations_ = 0;
    AppListenerList listeners_;
};

}  // namespace platform
