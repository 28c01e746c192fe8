#include "metrics/BatteryMetrics.h"

#include "platform/Platform.h"
#include "platform/PowerSources.h"

// Kept apart so that code using only the mapping does not pull in the live machine.

std::optional<BatteryStatus> BatteryMetrics::readStatus() {
    platform::PowerSources* power = platform::livePlatform().power;
    if (!power) return std::nullopt;
    return readStatus(*power);
}

std::vector<PeripheralBatteryItem> BatteryMetrics::readPeripherals() {
    platform::PowerSources* power = platform::livePlatform().power;
    if (!power) return {};
    return readPeripherals(*power);
}
