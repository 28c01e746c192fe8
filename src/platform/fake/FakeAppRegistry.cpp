/*
 * Keeps the apps, helper map and call count under one mutex and hands out copies, so a caller's
 * result stays as it was when setApps runs later.
 */
#include "platform/fake/FakeAppRegistry.h"

#include <algorithm>

namespace platform {

void FakeAppRegistry::setApps(std::vector<RunningApp> apps) {
    std::lock_guard lock(mutex_);
    apps_ = std::move(apps);
}

void FakeAppRegistry::addHelper(int32_t helperPid, int32_t appPid) {
    std::lock_guard lock(mutex_);
    helpers_[helperPid] = appPid;
}

// Called without mutex_ held, so a listener can query this registry.
void FakeAppRegistry::simulateLaunchOrExit() { listeners_.notifyAll(); }

int FakeAppRegistry::enumerationCount() const {
    std::lock_guard lock(mutex_);
    return enumerations_;
}

size_t FakeAppRegistry::listenerCount() const { return listeners_.size(); }

std::vector<RunningApp> FakeAppRegistry::runningApplications() {
    std::lock_guard lock(mutex_);
    // The only place that counts; lookups by PID don't.
    ++enumerations_;
    return apps_;
}

std::optional<RunningApp> FakeAppRegistry::application(int32_t pid) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(apps_.begin(), apps_.end(), [pid](const RunningApp& a) { return a.pid == pid; });
    if (it == apps_.end()) return std::nullopt;
    return *it;
}

std::optional<RunningApp> FakeAppRegistry::appForPid(int32_t pid) {
    // With helper 201 mapped to 200, 201 finds app 200; an unmapped PID is looked up as itself.
    // Only one step is followed.
    int32_t appPid = pid;
    {
        // Released before application() takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (auto it = helpers_.find(pid); it != helpers_.end()) appPid = it->second;
    }
    return application(appPid);
}

AppRegistry::ListenerToken FakeAppRegistry::addLaunchOrExitListener(Listener listener) {
    return listeners_.add(std::move(listener));
}

void FakeAppRegistry::removeListener(ListenerToken token) { listeners_.remove(token); }

}  // namespace platform
