#pragma once
// The platform layer: everything the system reads from the machine, behind interfaces, so that the
// samplers run unchanged on the live machine (linux/) and on in-memory fakes (fake/).

#include <QString>

namespace platform {

class SystemStats;     // SystemStats.h: CPU ticks, memory, swap, pressure, load, file systems, host
class ProcessSource;   // ProcessSource.h: PIDs and per-process records
class DeviceStats;     // DeviceStats.h: network interfaces, block devices
class PowerSources;    // PowerSources.h: internal battery, peripheral batteries
class GpuStats;        // GpuStats.h: GPU utilisation, memory, model
class ThermalSensor;   // ThermalSensor.h: thermal state
class AppRegistry;     // AppRegistry.h: running applications and their launch/exit events
class SocketStats;     // SocketStats.h: per-process network bytes

// A set of sources. Whoever builds one owns the objects it points to.
struct Platform {
    SystemStats* system = nullptr;
    ProcessSource* processes = nullptr;
    DeviceStats* devices = nullptr;
    PowerSources* power = nullptr;
    GpuStats* gpu = nullptr;
    ThermalSensor* thermal = nullptr;
    AppRegistry* apps = nullptr;
    SocketStats* sockets = nullptr;
};

// The live machine ("/"). Created on first use, never destroyed. Sources not built yet stay nullptr.
// A set reading a fixture tree instead: LinuxPlatform (linux/LinuxPlatform.h), or LinuxMachine
// (linux/LinuxMachine.h) with every source; in memory: FakePlatform (fake/FakePlatform.h).
const Platform& livePlatform();

}  // namespace platform
