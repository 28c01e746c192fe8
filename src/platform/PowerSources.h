#pragma once
// Power sources: the system battery and the other supplies of /sys/class/power_supply. The records
// hold the supplies' figures as read, before any interpretation.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// A second set of capacities some batteries report; no sysfs file gives it.
struct SmartBatteryData {
    std::optional<int64_t> designCapacity;
    std::optional<int64_t> nominalChargeCapacity;
    std::optional<int64_t> fullChargeCapacity;
    bool operator==(const SmartBatteryData&) const = default;
};

// The system battery's figures, each absent when its driver lacks the file. Capacities are either a
// percentage scale (capacity, maximum 100) or one unit throughout (charge_* in mAh or energy_* in
// mWh, never both); amperage (mA or mW) is negative while the battery discharges.
struct SmartBatteryProperties {
    std::optional<bool> batteryInstalled;           // present
    std::optional<int64_t> currentCapacity;         // capacity, else charge_now or energy_now
    std::optional<int64_t> maxCapacity;             // 100, else charge_full or energy_full
    std::optional<int64_t> designCapacity;          // charge_full_design or energy_full_design
    std::optional<int64_t> rawMaxCapacity;          // charge_full or energy_full
    std::optional<int64_t> nominalChargeCapacity;   // none here
    std::optional<SmartBatteryData> batteryData;    // none here
    std::optional<int64_t> cycleCount;              // cycle_count
    std::optional<int64_t> designCycleCount;        // none here
    std::optional<bool> isCharging;                 // status is Charging
    std::optional<bool> externalConnected;          // a Mains or USB supply is online
    std::optional<bool> fullyCharged;               // status is Full
    std::optional<int64_t> avgTimeToEmpty;          // time_to_empty_now, else charge over rate; minutes
    std::optional<int64_t> timeRemaining;           // none here
    std::optional<int64_t> avgTimeToFull;           // time_to_full_now, else missing charge over rate
    std::optional<int64_t> instantAmperage;         // none here
    std::optional<int64_t> amperage;                // current_now or power_now, signed by status
    std::optional<int64_t> voltage;                 // voltage_now
    bool operator==(const SmartBatteryProperties&) const = default;
};

// One entry of the power-source list, the machine's own battery included.
struct PowerSourceDescription {
    std::optional<QString> type;                    // type; kInternalBatteryType for the system battery
    std::optional<QString> name;                    // model_name, else the supply's name
    std::optional<int64_t> currentCapacity;         // capacity, percent
    std::optional<bool> isCharging;                 // status is Charging
    bool operator==(const PowerSourceDescription&) const = default;
};

inline const QString kInternalBatteryType = QStringLiteral("InternalBattery");

class PowerSources {
public:
    virtual ~PowerSources() = default;

    // Absent when the machine has no internal battery entry.
    virtual std::optional<SmartBatteryProperties> smartBattery() = 0;
    // In the system's order; empty when nothing can be read.
    virtual std::vector<PowerSourceDescription> powerSources() = 0;
};

}  // namespace platform
