#pragma once
// ThermalSensor read from /sys/class/thermal and /sys/class/hwmon under a root.

#include "platform/ThermalSensor.h"
#include "platform/linux/RootPath.h"

#include <filesystem>
#include <optional>

namespace platform {

class LinuxThermalSensor final : public ThermalSensor {
public:
    explicit LinuxThermalSensor(const std::filesystem::path& root = "/");

    // The worst trip point any thermal zone has reached (critical → critical, hot → serious,
    // passive → fair). Only when no zone has a usable trip point: hwmon sensors against their limits
    // (temp*_crit → critical, temp*_max → serious). Nominal when neither can be read.
    ThermalState thermalState() override;

private:
    std::optional<ThermalState> fromThermalZones() const;
    std::optional<ThermalState> fromHwmon() const;

    procfs::RootPath root_;
};

}  // namespace platform
