/*
 * Turns the sensor's state number into a level, and the level into a title and advice built from
 * text keys.
 */
#include "metrics/ThermalMetrics.h"

#include "platform/ThermalSensor.h"

QString rawValue(ThermalPressureLevel level) {
    switch (level) {
    case ThermalPressureLevel::fair: return QStringLiteral("fair");
    case ThermalPressureLevel::serious: return QStringLiteral("serious");
    case ThermalPressureLevel::critical: return QStringLiteral("critical");
    // Nominal leaves the switch for the shared return below, so a value outside the enum also
    // reads "nominal".
    case ThermalPressureLevel::nominal: break;
    }
    return QStringLiteral("nominal");
}

std::optional<ThermalPressureLevel> fromRawThermalPressureLevel(const QString& raw) {
    // Searching through rawValue keeps both directions in step; a level missing from the array
    // would never be found.
    for (auto level : allThermalPressureLevels) {
        if (rawValue(level) == raw) return level;
    }
    return std::nullopt;
}

namespace ThermalMetrics {

ThermalStatus status(ThermalPressureLevel level) {
    const auto make = [level](const char* title, const char* advice) {
        return ThermalStatus{level, LocalizedText::key(QString::fromUtf8(title)),
                             LocalizedText::key(QString::fromUtf8(advice))};
    };
    switch (level) {
    case ThermalPressureLevel::fair: return make("运行轻度发热", "当前负载略高，风扇可能轻微介入");
    case ThermalPressureLevel::serious: return make("机身明显发热", "系统已触发温度控制，轻度降频保护中");
    case ThermalPressureLevel::critical: return make("严重过热限频", "温度过高，请注意保持通风散热或暂缓重度任务");
    case ThermalPressureLevel::nominal: break;
    }
    return make("机身温度正常", "散热良好，核心性能满血释放");
}

ThermalStatus current(platform::ThermalSensor& sensor) {
    // Matched as plain numbers: 2 gives serious, while 0, -1 or 7 reach the default and give
    // nominal.
    switch (static_cast<int>(sensor.thermalState())) {
    case 1: return status(ThermalPressureLevel::fair);
    case 2: return status(ThermalPressureLevel::serious);
    case 3: return status(ThermalPressureLevel::critical);
    default: return status(ThermalPressureLevel::nominal);
    }
}

}  // namespace ThermalMetrics
