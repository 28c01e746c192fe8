/*
 * Lists the power sources other than the internal battery as peripheral items.
 */
#include "metrics/BatteryMetrics.h"

#include "platform/PowerSources.h"

std::vector<PeripheralBatteryItem> BatteryMetrics::readPeripherals(platform::PowerSources& power) {
    std::vector<PeripheralBatteryItem> items;
    for (const auto& source : power.powerSources()) {
        if (source.type.value_or(QString()) == platform::kInternalBatteryType) continue;
        const int64_t percent = source.currentCapacity.value_or(0);
        // A missing capacity was read as 0, so this drops that source along with values outside 1
        // to 100.
        if (percent < 1 || percent > 100) continue;
        items.push_back({source.name.value_or(QStringLiteral("Accessory")), percent, source.isCharging.value_or(false)});
    }
    return items;
}
