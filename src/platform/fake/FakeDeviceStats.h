#pragma once
// An in-memory DeviceStats for tests: both lists start empty. Safe to use from several threads.

#include "platform/DeviceStats.h"

#include <mutex>

namespace platform {

class FakeDeviceStats final : public DeviceStats {
public:
    void setNetworkInterfaces(std::vector<NetworkInterface> v) {
        std::lock_guard lock(mutex_);
        interfaces_ = std::move(v);
    }
    // Whatever the test sets is returned as is: the whole-disk filter is the Linux source's job.
    void setBlockDevices(std::vector<BlockDevice> v) {
        std::lock_guard lock(mutex_);
        disks_ = std::move(v);
    }

    std::vector<NetworkInterface> networkInterfaces() override {
        std::lock_guard lock(mutex_);
        return interfaces_;
    }
    std::vector<BlockDevice> blockDevices() override {
        std::lock_guard lock(mutex_);
        return disks_;
    }

private:
    std::mutex mutex_;
    std::vector<NetworkInterface> interfaces_;
    std::vector<BlockDevice> disks_;
};

}  // namespace platform
