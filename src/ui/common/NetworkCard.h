#pragma once
// What the network views share.

namespace NetworkCard {

// An app counts as a notable network user from this many bytes per second (download plus upload).
inline constexpr double notableBytesPerSec = 1024.0;

}  // namespace NetworkCard
