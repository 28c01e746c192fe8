#pragma once
// DeviceStats read from /proc/net/dev, /sys/class/net, /proc/diskstats and /sys/block under a root.

#include "platform/DeviceStats.h"
#include "platform/linux/RootPath.h"

#include <filesystem>

namespace platform {

class LinuxDeviceStats final : public DeviceStats {
public:
    explicit LinuxDeviceStats(const std::filesystem::path& root = "/");

    // In /proc/net/dev order. Flags from /sys/class/net/<if>/flags (IFF_UP 0x1, IFF_LOOPBACK 0x8;
    // unreadable: neither); physical when /sys/class/net/<if>/device exists.
    std::vector<NetworkInterface> networkInterfaces() override;
    // In /proc/diskstats order, sectors × 512. A whole disk is one listed in /sys/block (so no
    // partition) whose entry is not a link into /devices/virtual/ (loop, zram, dm, md ...).
    std::vector<BlockDevice> blockDevices() override;

private:
    bool isPhysicalDisk(const std::string& name) const;

    procfs::RootPath root_;
};

}  // namespace platform
