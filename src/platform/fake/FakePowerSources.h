#pragma once
// An in-memory PowerSources for tests: no battery and an empty list until set. Safe to use from
// several threads.

#include "platform/PowerSources.h"

#include <mutex>

namespace platform {

class FakePowerSources final : public PowerSources {
public:
    void setSmartBattery(std::optional<SmartBatteryProperties> v) {
        std::lock_guard lock(mutex_);
        battery_ = std::move(v);
    }
    void setPowerSources(std::vector<PowerSourceDescription> v) {
        std::lock_guard lock(mutex_);
        sources_ = std::move(v);
    }

    std::optional<SmartBatteryProperties> smartBattery() override {
        std::lock_guard lock(mutex_);
        return battery_;
    }
    std::vector<PowerSourceDescription> powerSources() override {
        std::lock_guard lock(mutex_);
        return sources_;
    }

private:
    std::mutex mutex_;
    std::optional<SmartBatteryProperties> battery_;
    std::vector<PowerSourceDescription> sources_;
};

}  // namespace platform
