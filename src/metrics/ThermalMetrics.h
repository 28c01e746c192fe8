#pragma once
// How hot the machine runs, as the operating system judges it: a level with a title and advice.

#include "localization/LocalizedText.h"

#include <QHashFunctions>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace platform {
class ThermalSensor;
}

enum class ThermalPressureLevel : int { nominal, fair, serious, critical };

inline constexpr std::array<ThermalPressureLevel, 4> allThermalPressureLevels{
    ThermalPressureLevel::nominal, ThermalPressureLevel::fair, ThermalPressureLevel::serious,
    ThermalPressureLevel::critical};

// "nominal", "fair", "serious", "critical".
QString rawValue(ThermalPressureLevel level);
// Exact, case-sensitive match of the four raw values; anything else is no level.
std::optional<ThermalPressureLevel> fromRawThermalPressureLevel(const QString& raw);

inline size_t qHash(ThermalPressureLevel level, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(level), seed);
}

struct ThermalStatus {
    ThermalPressureLevel level = ThermalPressureLevel::nominal;
    LocalizedText title;
    LocalizedText advice;

    bool isElevated() const { return level != ThermalPressureLevel::nominal; }
    bool operator==(const ThermalStatus&) const = default;
};

namespace ThermalMetrics {

ThermalStatus status(ThermalPressureLevel level);
// The sensor's current state; a value outside the four known ones counts as nominal.
ThermalStatus current(platform::ThermalSensor& sensor);
// Same, from the live machine.
ThermalStatus current();

}  // namespace ThermalMetrics

template <>
struct std::hash<ThermalPressureLevel> {
    size_t operator()(ThermalPressureLevel level) const noexcept {
        return std::hash<int>{}(static_cast<int>(level));
    }
};
