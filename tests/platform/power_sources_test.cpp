#include "platform/linux/LinuxPowerSources.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using platform::LinuxPowerSources;
using platform::PowerSourceDescription;
using platform::SmartBatteryProperties;

std::string fixture(const char* name) { return std::string(VANTORIX_FIXTURES) + "/power/" + name; }

struct BatteryCase {
    const char* fixture;
    std::optional<SmartBatteryProperties> expected;
};

// What the fixtures' ACPI battery reports unless a case says otherwise.
SmartBatteryProperties acpi(std::function<void(SmartBatteryProperties&)> fill) {
    SmartBatteryProperties p;
    p.batteryInstalled = true;
    p.maxCapacity = 100;
    p.designCapacity = 5200;
    p.rawMaxCapacity = 5000;
    p.cycleCount = 312;
    p.isCharging = false;
    p.fullyCharged = false;
    p.externalConnected = false;
    fill(p);
    return p;
}

TEST(LinuxPowerSources, ReadsTheSystemBatteryOfEachFixture) {
    const BatteryCase cases[] = {
        {"discharging", acpi([](auto& p) {
             p.currentCapacity = 57;
             p.avgTimeToEmpty = 171;  // 10260 s
             p.amperage = -1000;      // positive in sysfs, discharging by status
             p.voltage = 11400;
         })},
        {"charging", acpi([](auto& p) {
             p.currentCapacity = 40;
             p.isCharging = true;
             p.externalConnected = true;  // Mains offline, a USB-C source online
             p.avgTimeToFull = 60;
             p.amperage = 1500;           // negative in sysfs, charging by status
             p.voltage = 12600;
         })},
        {"full", acpi([](auto& p) {
             p.currentCapacity = 100;
             p.fullyCharged = true;
             p.externalConnected = true;
             p.amperage = 0;
         })},
        {"not_charging", acpi([](auto& p) {
             p.currentCapacity = 80;
             p.cycleCount.reset();
             p.externalConnected = true;
             p.amperage = 0;
         })},
        {"worn", acpi([](auto& p) {
             p.currentCapacity = 90;
             p.designCapacity = 5000;
             p.rawMaxCapacity = 2950;
             p.cycleCount = 1150;
             p.amperage = -500;
             p.avgTimeToEmpty = 319;  // no time file: 2655 mAh at 500 mA
         })},
        // No time file while charging: (5000 − 2000) mAh at 1500 mA (negative in sysfs).
        {"charging_no_time", acpi([](auto& p) {
             p.currentCapacity = 40;
             p.isCharging = true;
             p.externalConnected = true;
             p.avgTimeToFull = 120;
             p.amperage = 1500;
             p.voltage = 12600;
         })},
        // A rate of 0 gives no time at all.
        {"idle_rate", acpi([](auto& p) {
             p.currentCapacity = 75;
             p.designCapacity = 57000;
             p.rawMaxCapacity = 50000;
             p.cycleCount = 48;
             p.amperage = 0;
             p.voltage = 15200;
         })},
        // No capacity file: the charge comes from energy_now / energy_full, the rate from power_now
        // (current_now belongs to the other family). No AC supply at all: "plugged in" is unknown.
        {"energy", acpi([](auto& p) {
             p.currentCapacity = 30000;
             p.maxCapacity = 50000;
             p.designCapacity = 57000;
             p.rawMaxCapacity = 50000;
             p.cycleCount = 48;
             p.externalConnected.reset();
             p.avgTimeToEmpty = 180;  // no time file: 30 Wh at 10 W
             p.amperage = -10000;
             p.voltage = 15200;
         })},
        // Only energy_full is a full capacity: charge_full_design and current_now must not be set
        // against it. Without energy_now and power_now there is no time either.
        {"mixed", acpi([](auto& p) {
             p.currentCapacity = 50;
             p.designCapacity.reset();
             p.rawMaxCapacity = 40000;
             p.cycleCount.reset();
         })},
        {"absent_battery", acpi([](auto& p) {
             p.batteryInstalled = false;
             p.currentCapacity = 0;
             p.designCapacity.reset();
             p.rawMaxCapacity.reset();
             p.cycleCount.reset();
             p.externalConnected = true;
         })},
        {"no_battery", std::nullopt},
        {"does-not-exist", std::nullopt},
    };
    for (const auto& c : cases) {
        LinuxPowerSources power(fixture(c.fixture));
        EXPECT_EQ(power.smartBattery(), c.expected) << c.fixture;
    }
}

TEST(LinuxPowerSources, ListsSystemBatteriesAndDeviceSuppliesButNoMains) {
    LinuxPowerSources power(fixture("peripherals"));
    const std::vector<PowerSourceDescription> expected = {
        {platform::kInternalBatteryType, QStringLiteral("BAT0"), 64, false},
        {QStringLiteral("Battery"), QStringLiteral("MX Master 3"), 55, false},
        {QStringLiteral("Battery"), QStringLiteral("hidpp_battery_1"), 100, true},  // no model_name
        {QStringLiteral("Battery"), QStringLiteral("Wireless Controller"), 0, false},
        {QStringLiteral("USB"), QStringLiteral("wacom_battery_0"), 101, std::nullopt},  // no status
    };
    EXPECT_EQ(power.powerSources(), expected);

    EXPECT_TRUE(LinuxPowerSources(fixture("no_battery")).powerSources().empty());
    EXPECT_TRUE(LinuxPowerSources(fixture("does-not-exist")).powerSources().empty());
}

// The supplies are looked up once in a while; their charge and state are read at each call.
TEST(LinuxPowerSources, EachCallReadsTheChargeAsItIsNow) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::filesystem::copy(fixture("peripherals"), root, std::filesystem::copy_options::recursive);
    LinuxPowerSources power(root);
    ASSERT_EQ(power.powerSources().at(1).currentCapacity, 55);
    const std::string mouse = root + "/sys/class/power_supply/hid-dc:2c:26:00:11:22-battery/";
    std::ofstream(mouse + "capacity", std::ios::trunc) << "54\n";
    std::ofstream(mouse + "status", std::ios::trunc) << "Charging\n";
    const auto later = power.powerSources().at(1);
    EXPECT_EQ(later, (PowerSourceDescription{QStringLiteral("Battery"), QStringLiteral("MX Master 3"), 54, true}));
}

}  // namespace
