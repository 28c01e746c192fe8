#pragma once
// Network interface and block-device counters: each interface of /proc/net/dev with its flags, and
// the whole disks of /sys/block with their /proc/diskstats counters.

#include <QString>
#include <cstdint>
#include <vector>

namespace platform {

struct NetworkInterface {
    QString name;
    bool isUp = false;
    bool isLoopback = false;
    bool isPhysical = false;  // backed by a device: wired, Wi-Fi, modem
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    bool operator==(const NetworkInterface&) const = default;
};

struct BlockDevice {
    QString name;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
    bool operator==(const BlockDevice&) const = default;
};

class DeviceStats {
public:
    virtual ~DeviceStats() = default;
    virtual std::vector<NetworkInterface> networkInterfaces() = 0;
    // Whole physical disks only; partitions and virtual devices are left out.
    virtual std::vector<BlockDevice> blockDevices() = 0;
};

}  // namespace platform
