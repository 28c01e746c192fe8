// The live machine, whatever it has: a laptop, a desktop or a container without battery, GPU or
// thermal zones. Every reading must come back as a value in range, never an error.

#include "metrics/BatteryMetrics.h"
#include "metrics/GPUMetrics.h"
#include "metrics/ThermalMetrics.h"

#include <gtest/gtest.h>

namespace {

TEST(LiveMachine, BatteryGpuAndThermalReadWithoutErrors) {
    if (const auto battery = BatteryMetrics::readStatus()) {
        EXPECT_GE(battery->chargePercent, 0);
        EXPECT_LE(battery->chargePercent, 100);
        if (battery->healthPercent) {
            EXPECT_LE(*battery->healthPercent, 100);
        }
    }
    for (const auto& item : BatteryMetrics::readPeripherals()) {
        EXPECT_GE(item.percent, 1);
        EXPECT_LE(item.percent, 100);
    }

    const GPUSnapshot gpu = GPUMetrics::sample();
    EXPECT_GE(gpu.percent, 0);
    EXPECT_LE(gpu.percent, 100);
    EXPECT_GE(gpu.memoryMB, 0);
    if (gpu.model.isEmpty()) {
        EXPECT_EQ(gpu, GPUSnapshot());
    }

    const ThermalStatus thermal = ThermalMetrics::current();
    EXPECT_EQ(thermal, ThermalMetrics::status(thermal.level));
}

}  // namespace
