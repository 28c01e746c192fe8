#include "platform/Platform.h"
#include "platform/linux/LinuxAppRegistry.h"
#include "platform/linux/LinuxDeviceStats.h"
#include "platform/linux/LinuxGpuStats.h"
#include "platform/linux/LinuxPowerSources.h"
#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/LinuxSocketStats.h"
#include "platform/linux/LinuxSystemStats.h"
#include "platform/linux/LinuxThermalSensor.h"

namespace platform {

// Built once, on first use (thread-safe), and never destroyed: background tasks may still read the
// machine while the process exits. Each source gets one line here.
const Platform& livePlatform() {
    static const Platform live = [] {
        Platform p;
        p.system = new LinuxSystemStats("/");
        p.processes = new LinuxProcessSource("/");
        p.devices = new LinuxDeviceStats("/");
        p.power = new LinuxPowerSources("/");
        p.gpu = new LinuxGpuStats("/");
        p.thermal = new LinuxThermalSensor("/");
        p.apps = new LinuxAppRegistry("/");
        p.sockets = new LinuxSocketStats("/");
        return p;
    }();
    return live;
}

}  // namespace platform
