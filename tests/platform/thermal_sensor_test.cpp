#include "platform/linux/LinuxThermalSensor.h"

#include <gtest/gtest.h>

namespace {

using platform::LinuxThermalSensor;
using platform::ThermalState;

TEST(LinuxThermalSensor, JudgesZonesByTheirTripPointsThenHwmonByItsLimits) {
    struct Case {
        const char* fixture;
        ThermalState expected;
    };
    const Case cases[] = {
        // Below every trip but an "active" (fan) one; the INT_MIN trips of iwlwifi are unused ones,
        // and hwmon is not asked while zones have usable trips.
        {"nominal", ThermalState::nominal},
        {"passive", ThermalState::fair},       // exactly at the passive trip
        {"hot", ThermalState::serious},        // the worst zone decides
        {"critical", ThermalState::critical},
        {"hwmon_max", ThermalState::serious},  // zones without trips: coretemp at its max
        {"hwmon_crit", ThermalState::critical},
        {"none", ThermalState::nominal},       // no temperature with a limit anywhere
        {"does-not-exist", ThermalState::nominal},
    };
    for (const auto& c : cases) {
        LinuxThermalSensor sensor(std::string(VANTORIX_FIXTURES) + "/thermal/" + c.fixture);
        EXPECT_EQ(sensor.thermalState(), c.expected) << c.fixture;
    }
}

}  // namespace
