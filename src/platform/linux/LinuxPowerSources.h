#pragma once
// PowerSources read from /sys/class/power_supply under a root.

#include "platform/PowerSources.h"
#include "platform/linux/KeptFile.h"
#include "platform/linux/RootPath.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class LinuxPowerSources final : public PowerSources {
public:
    explicit LinuxPowerSources(const std::filesystem::path& root = "/");

    // The first supply (by name) of type "Battery" whose scope is not "Device". Capacities come from
    // one family only: charge_* (µAh, with current_now) or else energy_* (µWh, with power_now), in
    // milli-units, so their ratios stay meaningful; the charge percent is the kernel's "capacity".
    // "Plugged in" means a Mains or USB supply is online.
    std::optional<SmartBatteryProperties> smartBattery() override;
    // The system batteries (type kInternalBatteryType) and every supply of scope "Device", named by
    // model_name or else by the supply's own name.
    std::vector<PowerSourceDescription> powerSources() override;

    struct Supply {
        std::string dir;
        std::string name;
        std::optional<std::string> type;
        bool isDeviceScope = false;
        std::optional<std::string> model;  // of batteries and device supplies
    };

private:
    // The supplies, their kinds and models, are looked up once a minute (a device that connects
    // shows from the next look); their figures are read at each call.
    std::vector<Supply> supplies();

    procfs::RootPath root_;
    std::mutex mutex_;
    std::vector<Supply> supplies_;
    procfs::LookUpTimer lookUp_{std::chrono::minutes(1)};
};

}  // namespace platform
