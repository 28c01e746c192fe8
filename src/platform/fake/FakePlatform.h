#pragma once
// A whole in-memory machine for tests: fake.system->setCpuTicks(...), then hand fake.view() to the
// code under test. Each source gets one member line and one line in view().

#include "platform/Platform.h"
#include "platform/fake/FakeAppRegistry.h"
#include "platform/fake/FakeDeviceStats.h"
#include "platform/fake/FakeGpuStats.h"
#include "platform/fake/FakePowerSources.h"
#include "platform/fake/FakeProcessSource.h"
#include "platform/fake/FakeSocketStats.h"
#include "platform/fake/FakeSystemStats.h"
#include "platform/fake/FakeThermalSensor.h"

#include <memory>

namespace platform {

struct FakePlatform {
    std::unique_ptr<FakeSystemStats> system = std::make_unique<FakeSystemStats>();
    std::unique_ptr<FakeProcessSource> processes = std::make_unique<FakeProcessSource>();
    std::unique_ptr<FakeDeviceStats> devices = std::make_unique<FakeDeviceStats>();
    std::unique_ptr<FakePowerSources> power = std::make_unique<FakePowerSources>();
    std::unique_ptr<FakeGpuStats> gpu = std::make_unique<FakeGpuStats>();
    std::unique_ptr<FakeThermalSensor> thermal = std::make_unique<FakeThermalSensor>();
    std::unique_ptr<FakeAppRegistry> apps = std::make_unique<FakeAppRegistry>();
    std::unique_ptr<FakeSocketStats> sockets = std::make_unique<FakeSocketStats>();

    // Pointers into this object: valid while it lives.
    Platform view() const {
        Platform p;
        p.system = system.get();
        p.processes = processes.get();
        p.devices = devices.get();
        p.power = power.get();
        p.gpu = gpu.get();
        p.thermal = thermal.get();
        p.apps = apps.get();
        p.sockets = sockets.get();
        return p;
    }
};

}  // namespace platform
