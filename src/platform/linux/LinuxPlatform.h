#pragma once
// A whole set of Linux sources reading one root directory: the live machine ("/") or a fixture tree.
// Tests and developer tools build one; the app uses livePlatform() (Platform.h).

#include "platform/Platform.h"
#include "platform/linux/LinuxDeviceStats.h"
#include "platform/linux/LinuxProcessSource.h"
#include "platform/linux/LinuxSocketStats.h"
#include "platform/linux/LinuxSystemStats.h"

#include <filesystem>
#include <memory>

namespace platform {

struct LinuxPlatform {
    explicit LinuxPlatform(const std::filesystem::path& root = "/")
        : system(std::make_unique<LinuxSystemStats>(root)),
          processes(std::make_unique<LinuxProcessSource>(root)),
          devices(std::make_unique<LinuxDeviceStats>(root)),
          sockets(std::make_unique<LinuxSocketStats>(root)) {}

    std::unique_ptr<LinuxSystemStats> system;
    std::unique_ptr<LinuxProcessSource> processes;
    std::unique_ptr<LinuxDeviceStats> devices;
    std::unique_ptr<LinuxSocketStats> sockets;

    // Pointers into this object: valid while it lives. Sources it does not hold stay nullptr.
    Platform view() const {
        Platform p;
        p.system = system.get();
        p.processes = processes.get();
        p.devices = devices.get();
        p.sockets = sockets.get();
        return p;
    }
};

}  // namespace platform
