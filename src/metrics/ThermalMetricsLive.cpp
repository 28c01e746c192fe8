#include "metrics/ThermalMetrics.h"

#include "platform/Platform.h"
#include "platform/ThermalSensor.h"

// Kept apart so that code using only the mapping does not pull in the live machine.
ThermalStatus ThermalMetrics::current() {
    platform::ThermalSensor* sensor = platform::livePlatform().thermal;
    if (!sensor) return status(ThermalPressureLevel::nominal);
    return current(*sensor);
}
