#pragma once
// Finding one running application by the name a row or a lag culprit shows, for the activate and
// reveal actions.

#include "platform/AppRegistry.h"

#include <QString>
#include <optional>
#include <vector>

namespace DiagnosticApplicationLookup {

// The first app, in list order, whose name or else whose bundle identifier equals `named` exactly
// (case-sensitive). An absent name or identifier never matches.
std::optional<platform::RunningApp> find(const QString& named, const std::vector<platform::RunningApp>& apps);

}  // namespace DiagnosticApplicationLookup
