#pragma once
// An in-memory ThermalSensor for tests: nominal until set. Safe to use from several threads.

#include "platform/ThermalSensor.h"

#include <atomic>

namespace platform {

class FakeThermalSensor final : public ThermalSensor {
public:
    // static_cast<ThermalState>(n) hands over a value outside the four known states.
    void setThermalState(ThermalState v) { state_.store(v); }

    ThermalState thermalState() override { return state_.load(); }

private:
    std::atomic<ThermalState> state_{ThermalState::nominal};
};

}  // namespace platform
