#pragma once
// DeviceStats read from /proc/net/dev, /sys/class/net, /proc/diskstats and /sys/block under a root.

#include "platform/DeviceStats.h"
#include "platform/linux/KeptFile.h"
#include "platform/linux/RootPath.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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
    // Whether a device is a piece of hardware does not change while it exists, so it is asked of
    // sysfs once a minute rather than at every refresh. Called under mutex_.
    void forgetNowAndThen();

    procfs::RootPath root_;
    procfs::KeptFile netDev_, diskStats_;  // polled at every refresh
    std::mutex mutex_;                     // guards what follows
    std::map<std::string, std::unique_ptr<procfs::KeptFile>> interfaceFlags_;
    std::map<std::string, bool> physicalInterfaces_, physicalDisks_;
    procfs::LookUpTimer forget_{std::chrono::minutes(1)};
};

}  // namespace platform
