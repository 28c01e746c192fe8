#pragma once
// ThermalSensor read from /sys/class/thermal and /sys/class/hwmon under a root.

#include "platform/ThermalSensor.h"
#include "platform/linux/KeptFile.h"
#include "platform/linux/RootPath.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class LinuxThermalSensor final : public ThermalSensor {
public:
    explicit LinuxThermalSensor(const std::filesystem::path& root = "/");

    // The worst trip point any thermal zone has reached (critical → critical, hot → serious,
    // passive → fair). Only when no zone has a usable trip point: hwmon sensors against their limits
    // (temp*_crit → critical, temp*_max → serious). Nominal when neither can be read.
    ThermalState thermalState() override;

    // A temperature and the limits it is judged by: reaching one means its state.
    struct Limit {
        ThermalState state;
        int64_t milliCelsius;
    };
    struct Watched {
        std::unique_ptr<procfs::KeptFile> temperature;
        std::vector<Limit> limits;
    };

private:
    // Which temperatures have limits, and what they are, is machine set-up: looked up once a
    // minute. The temperatures themselves are read at each call.
    void lookUpLimits();
    static std::optional<ThermalState> worstReached(const std::vector<Watched>& watched);

    procfs::RootPath root_;
    std::mutex mutex_;
    std::vector<Watched> zones_, hwmon_;
    procfs::LookUpTimer lookUp_{std::chrono::minutes(1)};
};

}  // namespace platform
