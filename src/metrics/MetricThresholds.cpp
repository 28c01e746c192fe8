/*
 * Maps CPU, memory and disk readings to a level, testing the critical bound before the warning
 * bound so that the worse level wins. Both CPU functions share one percentage test and differ only
 * in their bounds.
 */
#include "metrics/MetricThresholds.h"

#include <algorithm>
#include <cmath>

namespace MetricThresholds {

namespace {

MetricLevel byPercent(double percent, double warningFrom, double criticalFrom) {
    if (!std::isfinite(percent)) return MetricLevel::normal;
    if (percent >= criticalFrom) return MetricLevel::critical;
    if (percent >= warningFrom) return MetricLevel::warning;
    return MetricLevel::normal;
}

}  // namespace

MetricLevel cpuLevel(double percent) { return byPercent(percent, 70, 90); }

MetricLevel processCPULevel(double percent) { return byPercent(percent, 30, 80); }

MetricLevel memoryLevel(MemoryPressureLevel pressure, double swapUsedGB, double physicalGB) {
    switch (pressure) {
    case MemoryPressureLevel::warning: return MetricLevel::warning;
    case MemoryPressureLevel::critical: return MetricLevel::critical;
    case MemoryPressureLevel::normal: break;
    }
    if (!std::isfinite(physicalGB) || !(physicalGB > 0)) return MetricLevel::normal;
    const double swap = std::isfinite(swapUsedGB) && swapUsedGB > 0 ? swapUsedGB : 0;
    // Half counts: 8 GB of swap on 16 GB gives 0.5, a warning.
    return swap / physicalGB >= 0.5 ? MetricLevel::warning : MetricLevel::normal;
}

MetricLevel diskLevel(double freeGB, double totalGB) {
    if (!std::isfinite(totalGB) || !(totalGB > 0) || !std::isfinite(freeGB)) return MetricLevel::normal;
    // A negative free size counts as a full disk, hence critical.
    const double free = std::max(0.0, freeGB);
    const double ratio = free / totalGB;
    // 8 GB free of 100 GB is 8 %, yet critical by size; 40 GB of 1000 GB is critical by its 4 %.
    if (ratio < 0.05 || free < 10) return MetricLevel::critical;
    if (ratio < 0.15 || free < 25) return MetricLevel::warning;
    return MetricLevel::normal;
}

}  // namespace MetricThresholds
