#pragma once
// Every Linux source of the platform layer under one root directory: a captured /proc and /sys tree
// for tools and tests that run the whole engine on it. The app itself uses livePlatform().

#include "platform/Platform.h"
#include "platform/linux/LinuxAppRegistry.h"
#include "platform/linux/LinuxGpuStats.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/LinuxPowerSources.h"
#include "platform/linux/LinuxThermalSensor.h"

#include <filesystem>
#include <memory>

namespace platform {

struct LinuxMachine {
    explicit LinuxMachine(const std::filesystem::path& root)
        : base(root),
          power(std::make_unique<LinuxPowerSources>(root)),
          gpu(std::make_unique<LinuxGpuStats>(root)),
          thermal(std::make_unique<LinuxThermalSensor>(root)),
          apps(std::make_unique<LinuxAppRegistry>(root)) {}

    LinuxPlatform base;
    std::unique_ptr<LinuxPowerSources> power;
    std::unique_ptr<LinuxGpuStats> gpu;
    std::unique_ptr<LinuxThermalSensor> thermal;
    std::unique_ptr<LinuxAppRegistry> apps;

    // Pointers into this object: valid while it lives.
    Platform view() const {
        Platform p = base.view();
        p.power = power.get();
        p.gpu = gpu.get();
        p.thermal = thermal.get();
        p.apps = apps.get();
        return p;
    }
};

}  // namespace platform
