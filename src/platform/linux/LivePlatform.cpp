#include "platform/Platform.h"
#include "platform/Quitting.h"
#include "platform/linux/LinuxAppRegistry.h"
#include "platform/linux/LinuxDeviceStats.h"
#include "platform/linux/LinuxGpuStats.h"
#include "platform/linux/LinuxPowerSources.h"
#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/LinuxSocketStats.h"
#include "platform/linux/LinuxSystemStats.h"
#include "platform/linux/LinuxThermalSensor.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>

namespace platform {

// Built once, on first use (thread-safe), and never destroyed: background tasks may still read the
// machine while the process exits. Each source gets one line here.
namespace {

// The process pass keeps each process's hot files open between passes, within half the soft
// descriptor limit; the usual soft limit of 1024 covers only a few hundred processes. The hard limit
// is ours to take up to.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? rlim_t{65536} : std::min<rlim_t>(limit.rlim_max, 65536);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Each process pass builds lists of every process (hundreds of kilobytes at a few thousand) and
// frees them; by default the allocator hands such memory back to the system at once, and the next
// pass pays a page fault for every page again. Such lists come from the heap instead, where up to a
// megabyte of freed memory stays: keeping more held megabytes resident at a few thousand processes
// and saved the pass no measurable time.
void keepPassMemory() {
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

}  // namespace

const Platform& livePlatform() {
    static const Platform live = [] {
        raiseDescriptorLimit();
        keepPassMemory();
        Platform p;
        p.system = new LinuxSystemStats("/");
        p.processes = new LinuxProcessSource("/");
        p.devices = new LinuxDeviceStats("/");
        p.power = new LinuxPowerSources("/");
        p.gpu = new LinuxGpuStats("/");
        p.thermal = new LinuxThermalSensor("/");
        p.apps = new LinuxAppRegistry("/");
        p.sockets = new LinuxSocketStats("/", std::nullopt, quitting::token());
        return p;
    }();
    return live;
}

}  // namespace platform
