#pragma once
// The running-application registry: which running processes are apps, with their names and bundles.
// On Linux an app is a process in a systemd user app unit whose id names a desktop entry; the
// desktop entry plays the bundle.

#include <QString>
#include <cstdint>
#include <functional>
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

class AppRegistry {
public:
    using Listener = std::function<void()>;
    using ListenerToken = uint64_t;

    virtual ~AppRegistry() = default;

    // In the registry's order (by PID).
    virtual std::vector<RunningApp> runningApplications() = 0;
    virtual std::optional<RunningApp> application(int32_t pid) = 0;

    // Called (on whatever thread notices) when an app launches or exits.
    virtual ListenerToken addLaunchOrExitListener(Listener listener) = 0;
    virtual void removeListener(ListenerToken token) = 0;
};

}  // namespace platform
