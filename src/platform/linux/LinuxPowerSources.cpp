/*
 * Describes batteries and external power from the power supply class in sysfs. The supplies and
 * their fixed traits (type, scope, model) are looked up when a timer is due and kept under a
 * mutex; changing values such as charge, status and rate are read at each call. One public method
 * gives the details of the first system battery, the other a short description of each system
 * battery and each device-scope supply. An attribute that cannot be read leaves its field unset
 * instead of failing the call.
 */
#include "platform/linux/LinuxPowerSources.h"

#include "platform/linux/PowerGpuThermalSysfs.h"
#include "platform/linux/ProcText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

using Supply = LinuxPowerSources::Supply;

// Device scope marks a supply that powers a peripheral, such as a wireless mouse, and not the
// machine. A supply whose type could not be read compares unequal and is no system battery.
bool isSystemBattery(const Supply& supply) { return supply.type == "Battery" && !supply.isDeviceScope; }

bool isExternalPower(const Supply& supply) {
    // "USB" and, on older kernels, "USB_C", "USB_PD", "USB_DCP" …
    return !supply.isDeviceScope && supply.type && (*supply.type == "Mains" || supply.type->starts_with("USB"));
}

// Integer division drops the fraction toward zero: 11499999 becomes 11499.
std::optional<int64_t> milli(std::optional<int64_t> micro) {
    if (!micro) return std::nullopt;
    return *micro / 1000;
}

// Rounds to the nearest minute, halves away from zero: 5430 seconds are 90.5 minutes and give 91.
std::optional<int64_t> secondsToMinutes(std::optional<int64_t> seconds) {
    if (!seconds) return std::nullopt;
    return std::llround(static_cast<double>(*seconds) / 60.0);
}

// Minutes to move `amount` (µWh or µAh) at `rate` (µW or µA, either sign): what most drivers leave
// to user space, having no time_to_* files. Nothing without a flow.
std::optional<int64_t> minutesAtRate(std::optional<int64_t> amount, std::optional<int64_t> rate) {
    // A zero rate would divide by zero, and an amount of zero or less leaves nothing to move, as
    // when a battery is already full. Otherwise 30000000 µWh at -15000000 µW is 2 hours, so 120
    // minutes.
    if (!amount || !rate || *amount <= 0 || *rate == 0) return std::nullopt;
    const double minutes = static_cast<double>(*amount) / std::fabs(static_cast<double>(*rate)) * 60.0;
    // Far beyond any battery: bounded only so that the rounding stays defined.
    return std::llround(std::min(minutes, 1e12));
}

// Has three outcomes: true when at least one external supply is online, false when those that
// answered are all offline, absent when none could be read. Mains at 0 with USB at 1 gives true.
std::optional<bool> externalPowerOnline(const std::vector<Supply>& supplies) {
    std::optional<bool> online;
    for (const Supply& supply : supplies) {
        if (!isExternalPower(supply)) continue;
        const auto value = sysfs::integer(supply.dir + "/online");
        if (!value) continue;
        online = online.value_or(false) || *value != 0;
    }
    return online;
}

// Fills the properties from one battery's folder; the whole supply list is needed as well, because
// external power is reported by other supplies.
SmartBatteryProperties readBattery(const std::string& dir, const std::vector<Supply>& supplies) {
    const auto attr = [&dir](const char* name) { return sysfs::integer(dir + "/" + name); };
    SmartBatteryProperties p;

    if (const auto present = attr("present")) p.batteryInstalled = *present != 0;

    // Never a charge figure against an energy figure: the one family that has a full capacity
    // supplies every capacity and the rate.
    std::optional<int64_t> now, full, design, rate;
    if (const auto chargeFull = attr("charge_full")) {
        full = chargeFull;
        now = attr("charge_now");
        design = attr("charge_full_design");
        rate = attr("current_now");
    } else if (const auto energyFull = attr("energy_full")) {
        full = energyFull;
        now = attr("energy_now");
        design = attr("energy_full_design");
        rate = attr("power_now");
    }

    // The kernel's own percentage is preferred and is paired with a maximum of 100. Without it the
    // pair holds milli-units, say 2400 of 4000, so the current figure has meaning only relative to
    // the maximum beside it. The design and raw maximum below are always in milli-units and must
    // not be compared with a percentage.
    if (const auto capacity = attr("capacity")) {
        p.currentCapacity = capacity;
        p.maxCapacity = 100;
    } else if (now && full) {
        p.currentCapacity = milli(now);
        p.maxCapacity = milli(full);
    }
    p.designCapacity = milli(design);
    p.rawMaxCapacity = milli(full);
    p.cycleCount = attr("cycle_count");

    const auto status = sysfs::text(dir + "/status");
    // Without a status both flags stay unset, which differs from false. A status such as "Not
    // charging" sets both to false.
    if (status) {
        p.isCharging = *status == "Charging";
        p.fullyCharged = *status == "Full";
    }
    p.externalConnected = externalPowerOnline(supplies);
    p.avgTimeToEmpty = secondsToMinutes(attr("time_to_empty_now"));
    p.avgTimeToFull = secondsToMinutes(attr("time_to_full_now"));
    // The driver's own estimate wins; the computed one fills in only when the status names the
    // matching direction. An unread status matches neither.
    if (!p.avgTimeToEmpty && status == "Discharging") p.avgTimeToEmpty = minutesAtRate(now, rate);
    // The amount still to be filled is the gap to full: 4000000 less 2500000 µAh at 1000000 µA
    // takes 90 minutes.
    if (!p.avgTimeToFull && status == "Charging" && now && full)
        p.avgTimeToFull = minutesAtRate(*full - *now, rate);

    // Drivers disagree on the sign of the rate; the status says which way the charge flows.
    if (const auto amperage = milli(rate)) {
        // The absolute value is taken first so that a rate already negative is not flipped: both
        // 1200 and -1200 become -1200 while discharging. With any other status the driver's sign
        // stands.
        p.amperage = amperage;
        if (status == "Discharging") p.amperage = -std::llabs(*amperage);
        if (status == "Charging") p.amperage = std::llabs(*amperage);
    }
    p.voltage = milli(attr("voltage_now"));
    return p;
}

}  // namespace

LinuxPowerSources::LinuxPowerSources(const std::filesystem::path& root) : root_(root) {}

// Returns a copy made under the lock, so callers can go through it and read attribute files
// unlocked while another thread rebuilds the list.
std::vector<Supply> LinuxPowerSources::supplies() {
    std::lock_guard guard(mutex_);
    if (!lookUp_.due()) return supplies_;
    supplies_.clear();
    const std::string classDir = root_("/sys/class/power_supply");
    for (auto& name : sysfs::entries(classDir)) {
        Supply supply;
        supply.dir = classDir + "/" + name;
        supply.type = sysfs::text(supply.dir + "/type");
        supply.isDeviceScope = sysfs::text(supply.dir + "/scope") == "Device";
        if (isSystemBattery(supply) || supply.isDeviceScope) supply.model = sysfs::text(supply.dir + "/model_name");
        // Moved only after the folder path has been built from it, since the name is not usable
        // afterwards.
        supply.name = std::move(name);
        supplies_.push_back(std::move(supply));
    }
    return supplies_;
}

// The first system battery in list order is the one described; further ones are not added in. A
// machine without any gives nothing.
std::optional<SmartBatteryProperties> LinuxPowerSources::smartBattery() {
    const auto supplies = this->supplies();
    for (const Supply& supply : supplies) {
        if (isSystemBattery(supply)) return readBattery(supply.dir, supplies);
    }
    return std::nullopt;
}

std::vector<PowerSourceDescription> LinuxPowerSources::powerSources() {
    std::vector<PowerSourceDescription> sources;
    for (const Supply& supply : supplies()) {
        const bool system = isSystemBattery(supply);
        // Chargers and other supplies that are neither a system battery nor a peripheral's are
        // left out of this list.
        if (!system && !supply.isDeviceScope) continue;
        PowerSourceDescription source;
        if (system) {
            source.type = kInternalBatteryType;
        } else if (supply.type) {
            source.type = QString::fromStdString(*supply.type);
        }
        // Falls back to the supply's folder name when no model could be read.
        source.name = procfs::oneLine(QString::fromStdString(supply.model.value_or(supply.name)));
        source.currentCapacity = sysfs::integer(supply.dir + "/capacity");
        if (const auto status = sysfs::text(supply.dir + "/status")) source.isCharging = *status == "Charging";
        sources.push_back(std::move(source));
    }
    return sources;
}

}  // namespace platform
