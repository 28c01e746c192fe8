#pragma once

#include <cstdint>
#include <limits>

// A measured double as a whole count: truncated toward zero, NaN and negatives 0, and anything at or
// past 2^64 the largest count (casting those is undefined).
inline uint64_t saturatingUInt64(double value) {
    if (!(value > 0)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(value);
}
