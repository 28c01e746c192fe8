#include "metrics/TopConsumer.h"

#include <cmath>
#include <limits>

TopConsumer TopConsumer::from(const ZQProcessInfo& row) {
    const double bytes = row.footprintMB > 0 ? row.footprintMB * 1048576.0 : 0.0;  // NaN fails "> 0"
    // 2^64 as a double; a cast of anything at or above it is undefined.
    constexpr double limit = 18446744073709551616.0;
    const uint64_t footprint =
        bytes >= limit ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(bytes);
    return TopConsumer{row.displayName, row.cpu, footprint};
}

std::optional<TopConsumer> topConsumer(const ZQProcessInfo* row) {
    if (!row) return std::nullopt;
    return TopConsumer::from(*row);
}
