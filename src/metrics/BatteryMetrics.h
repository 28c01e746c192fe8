#pragma once
// The internal battery's status (charge, health, charging state, time remaining, drain rate) and the
// batteries of connected accessories, with the texts that show them.

#include "localization/LocalizedText.h"

#include <QHashFunctions>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {
class PowerSources;
struct SmartBatteryProperties;
}

// The readings of one registry read. The minute fields hold only sane values (1...65534).
struct BatteryRaw {
    std::optional<int64_t> currentCapacity;
    std::optional<int64_t> maxCapacity;
    std::optional<int64_t> designCapacityMAh;
    std::optional<int64_t> fullChargeCapacityMAh;
    std::optional<int64_t> cycleCount;
    std::optional<int64_t> designCycleCount;
    bool isCharging = false;
    bool externalConnected = false;
    bool fullyCharged = false;
    std::optional<int64_t> minutesToEmpty;
    std::optional<int64_t> minutesToFull;
    std::optional<int64_t> amperageMA;  // negative while discharging
    std::optional<int64_t> voltageMV;
    bool operator==(const BatteryRaw&) const = default;
};

enum class ChargingState { charging, full, pluggedIn, onBattery };

enum class BatteryHealthLevel : int { good = 0, fair = 1, service = 2 };

constexpr int rawValue(BatteryHealthLevel level) { return static_cast<int>(level); }
std::optional<BatteryHealthLevel> fromRawBatteryHealthLevel(int64_t raw);

inline size_t qHash(ChargingState state, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(state), seed);
}
inline size_t qHash(BatteryHealthLevel level, size_t seed = 0) noexcept {
    return ::qHash(rawValue(level), seed);
}

struct BatteryStatus {
    int64_t chargePercent = 0;                  // 0...100
    std::optional<int64_t> healthPercent;       // 0...100
    std::optional<int64_t> cycleCount;
    int64_t designCycleCount = 1000;
    ChargingState state = ChargingState::onBattery;
    std::optional<int64_t> minutesRemaining;    // to full while charging, to empty on battery
    BatteryHealthLevel healthLevel = BatteryHealthLevel::good;
    std::optional<double> drainPercentPerHour;  // only on battery
    bool operator==(const BatteryStatus&) const = default;
};

struct PeripheralBatteryItem {
    QString name;
    int64_t percent = 0;  // 1...100
    bool isCharging = false;

    // Accessories with the same name share one identity.
    const QString& id() const { return name; }
    bool operator==(const PeripheralBatteryItem&) const = default;
};

namespace BatteryMetrics {

inline constexpr double fastDrainPercentPerHour = 20;

// Nothing when there is no battery or nothing readable.
std::optional<BatteryStatus> readStatus(platform::PowerSources& power);
// Same, from the live machine.
std::optional<BatteryStatus> readStatus();

// Nothing when the battery is not installed or its charge is missing.
std::optional<BatteryRaw> parse(const platform::SmartBatteryProperties& properties);
BatteryStatus status(const BatteryRaw& raw);
BatteryHealthLevel healthLevel(std::optional<int64_t> healthPercent, std::optional<int64_t> cycleCount,
                               int64_t designCycleCount);

LocalizedText healthText(BatteryHealthLevel level);
LocalizedText durationText(int64_t minutes);
LocalizedText stateText(const BatteryStatus& status);
bool isDrainingFast(const BatteryStatus& status);

// The accessories' batteries in the order of the power-source list, the machine's own left out.
std::vector<PeripheralBatteryItem> readPeripherals(platform::PowerSources& power);
// Same, from the live machine.
std::vector<PeripheralBatteryItem> readPeripherals();

}  // namespace BatteryMetrics

template <>
struct std::hash<ChargingState> {
    size_t operator()(ChargingState state) const noexcept { return std::hash<int>{}(static_cast<int>(state)); }
};
template <>
struct std::hash<BatteryHealthLevel> {
    size_t operator()(BatteryHealthLevel level) const noexcept { return std::hash<int>{}(rawValue(level)); }
};
