/*
 * Turns a process ID into an app name by one registry lookup, with no climb to parent processes;
 * the callback form holds only a reference to the registry.
 */
#include "processes/AppNames.h"

#include "platform/AppRegistry.h"

namespace AppNames {

std::optional<QString> regularAppName(platform::AppRegistry& apps, int32_t pid) {
    const auto app = apps.application(pid);
    if (!app || app->activationPolicy != platform::ActivationPolicy::regular) return std::nullopt;
    return app->localizedName;
}

ProcessFamilies::AppNameForPID regularAppNameCallback(platform::AppRegistry& apps) {
    return [&apps](int32_t pid) { return regularAppName(apps, pid); };
}

}  // namespace AppNames
