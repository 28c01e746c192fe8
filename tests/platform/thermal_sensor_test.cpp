#include "platform/linux/LinuxThermalSensor.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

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

// The limits are looked up once in a while; each reading is of the temperatures as they are now.
TEST(LinuxThermalSensor, EachReadingFollowsTheTemperature) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::filesystem::copy(std::string(VANTORIX_FIXTURES) + "/thermal/passive", root,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const std::string temp = root + "/sys/class/thermal/thermal_zone0/temp";
    LinuxThermalSensor sensor(root);
    const std::pair<const char*, ThermalState> readings[] = {
        {"85000\n", ThermalState::fair},   {"96000\n", ThermalState::serious}, {"105000\n", ThermalState::critical},
        {"50000\n", ThermalState::nominal}, {"garbage\n", ThermalState::nominal},
    };
    for (const auto& [text, expected] : readings) {
        std::ofstream(temp, std::ios::trunc) << text;  // in place, as the kernel's text changes
        EXPECT_EQ(sensor.thermalState(), expected) << text;
    }
}

}  // namespace
