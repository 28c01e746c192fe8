/*
 * Reduces a process row to its headline figures, scaling megabytes to whole bytes: 1.5 MB becomes
 * 1572864.
 */
#include "metrics/TopConsumer.h"

#include "metrics/Saturating.h"

#include <cmath>
#include <limits>

TopConsumer TopConsumer::from(const ZQProcessInfo& row) {
    return TopConsumer{row.displayName, row.cpu, saturatingUInt64(row.footprintMB * 1048576.0)};
}

std::optional<TopConsumer> topConsumer(const ZQProcessInfo* row) {
    if (!row) return std::nullopt;
    return TopConsumer::from(*row);
}
