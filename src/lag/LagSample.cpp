/*
 * Builds samples from finite numbers only, so one NaN cannot spoil a minute's running sum or keep
 * an event from being written as JSON.
 */
#include "lag/LagSample.h"

#include <cmath>
#include <utility>

namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

LagSample::LagSample(QDateTime t, double cpuPercent, MemoryPressureLevel pressure, double swapUsedGB,
                     double memUsedPercent)
    : t(std::move(t)),
      cpuPercent(finiteOrZero(cpuPercent)),
      pressure(pressure),
      swapUsedGB(finiteOrZero(swapUsedGB)),
      memUsedPercent(finiteOrZero(memUsedPercent)) {}
