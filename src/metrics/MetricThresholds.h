#pragma once
// The thresholds that turn a raw metric into a traffic-light level. Non-finite inputs give normal.

#include "metrics/MemoryMetrics.h"
#include "metrics/MetricLevels.h"

namespace MetricThresholds {

// Critical from 90 %, warning from 70 %.
MetricLevel cpuLevel(double percent);

// The kernel's pressure decides; with normal pressure, swap of half the physical memory or more
// is a warning. Swap alone never makes memory critical.
MetricLevel memoryLevel(MemoryPressureLevel pressure, double swapUsedGB, double physicalGB);

// Critical under 5 % or 10 GB free, warning under 15 % or 25 GB free: either one is enough.
MetricLevel diskLevel(double freeGB, double totalGB);

// One row's CPU: critical from 80 %, warning from 30 %.
MetricLevel processCPULevel(double percent);

}  // namespace MetricThresholds
