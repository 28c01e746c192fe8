#pragma once
// What the network views share.

#include "processes/AppNetUsage.h"

#include <optional>
#include <vector>

namespace NetworkCard {

// An app counts as a notable network user from this many bytes per second (download plus upload).
inline constexpr double notableBytesPerSec = 1024.0;

// The first app, in the list's order, that moves at least the notable rate.
std::optional<AppNetUsage> busiestApp(const std::vector<AppNetUsage>& apps);

}  // namespace NetworkCard
