/*
 * A linear scan that tests both fields of one app before moving on, so an earlier identifier match
 * beats a later name match.
 */
#include "processes/DiagnosticApplicationLookup.h"

namespace DiagnosticApplicationLookup {

std::optional<platform::RunningApp> find(const QString& named, const std::vector<platform::RunningApp>& apps) {
    for (const platform::RunningApp& app : apps) {
        if (app.localizedName && *app.localizedName == named) return app;
        if (app.bundleIdentifier && *app.bundleIdentifier == named) return app;
    }
    return std::nullopt;
}

}  // namespace DiagnosticApplicationLookup
