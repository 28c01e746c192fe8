#pragma once
// One condensed reading of the machine, handed from the refresh cycle to the lag detector and the
// minute timeline.

#include "metrics/MemoryMetrics.h"

#include <QDateTime>

struct LagSample {
    QDateTime t;  // UTC
    double cpuPercent = 0;
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;
    double swapUsedGB = 0;
    double memUsedPercent = 0;

    LagSample() = default;
    // A reading that is not finite (NaN, infinity) becomes 0: samplers report what they cannot read
    // as zeros, and nothing downstream (averages, JSON files) can hold such a number.
    LagSample(QDateTime t, double cpuPercent, MemoryPressureLevel pressure, double swapUsedGB, double memUsedPercent);

    bool operator==(const LagSample&) const = default;
};
