#pragma once
// The machine's thermal state: the worst trip point a thermal zone of /sys/class/thermal has reached,
// or, where no zone has trip points, hwmon sensors against their _max and _crit limits.

namespace platform {

// Ordered 0...3 from cool to critical. Readers of the state treat any other value as nominal.
enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

class ThermalSensor {
public:
    virtual ~ThermalSensor() = default;
    // Nominal when nothing can be read.
    virtual ThermalState thermalState() = 0;
};

}  // namespace platform
