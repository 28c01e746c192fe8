#pragma once
// The app-name callback of the lag monitor's family grouping: the name of the ordinary (regular)
// app whose main process this is.

#include "processes/ProcessFamilies.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace platform {
class AppRegistry;
}

namespace AppNames {

// The localized name of the running app with this PID when its policy is regular; absent
// otherwise, and when the app has no name. Keeps no state.
std::optional<QString> regularAppName(platform::AppRegistry& apps, int32_t pid);

// regularAppName bound to a registry, as the app-name callback of ProcessFamilies::aggregate.
// The registry must outlive the callback.
ProcessFamilies::AppNameForPID regularAppNameCallback(platform::AppRegistry& apps);

}  // namespace AppNames
