#pragma once
// Power sources: the smart battery's entry in the I/O registry and the power-source list on the
// original platform. The records hold the registry's properties as read, before any interpretation.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The nested "BatteryData" dictionary: a second place some machines keep their capacities.
struct SmartBatteryData {
    std::optional<int64_t> designCapacity;          // "DesignCapacity"
    std::optional<int64_t> nominalChargeCapacity;   // "NominalChargeCapacity"
    std::optional<int64_t> fullChargeCapacity;      // "FullChargeCapacity"
    bool operator==(const SmartBatteryData&) const = default;
};

// The internal battery's properties, each absent when the entry lacks it. Capacities are either a
// percentage scale (maximum 100) or one unit of charge throughout; amperage is negative while the
// battery discharges. Minutes are as reported, 65535 meaning "still calculating".
struct SmartBatteryProperties {
    std::optional<bool> batteryInstalled;           // "BatteryInstalled"
    std::optional<int64_t> currentCapacity;         // "CurrentCapacity"
    std::optional<int64_t> maxCapacity;             // "MaxCapacity"
    std::optional<int64_t> designCapacity;          // "DesignCapacity"
    std::optional<int64_t> rawMaxCapacity;          // "AppleRawMaxCapacity"
    std::optional<int64_t> nominalChargeCapacity;   // "NominalChargeCapacity"
    std::optional<SmartBatteryData> batteryData;    // "BatteryData"
    std::optional<int64_t> cycleCount;              // "CycleCount"
    std::optional<int64_t> designCycleCount;        // "DesignCycleCount9C"
    std::optional<bool> isCharging;                 // "IsCharging"
    std::optional<bool> externalConnected;          // "ExternalConnected"
    std::optional<bool> fullyCharged;               // "FullyCharged"
    std::optional<int64_t> avgTimeToEmpty;          // "AvgTimeToEmpty", minutes
    std::optional<int64_t> timeRemaining;           // "TimeRemaining", minutes
    std::optional<int64_t> avgTimeToFull;           // "AvgTimeToFull", minutes
    std::optional<int64_t> instantAmperage;         // "InstantAmperage"
    std::optional<int64_t> amperage;                // "Amperage"
    std::optional<int64_t> voltage;                 // "Voltage"
    bool operator==(const SmartBatteryProperties&) const = default;
};

// One entry of the power-source list, the machine's own battery included.
struct PowerSourceDescription {
    std::optional<QString> type;                    // "Type"; kInternalBatteryType for the machine's own
    std::optional<QString> name;                    // "Name"
    std::optional<int64_t> currentCapacity;         // "Current Capacity", percent
    std::optional<bool> isCharging;                 // "Is Charging"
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
