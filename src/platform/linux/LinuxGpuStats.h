#pragma once
// GpuStats read from /sys/class/drm under a root.

#include "platform/GpuStats.h"
#include "platform/linux/KeptFile.h"
#include "platform/linux/RootPath.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class LinuxGpuStats final : public GpuStats {
public:
    explicit LinuxGpuStats(const std::filesystem::path& root = "/");

    // One accelerator per card<N> in numeric order. Statistics only where the driver reports a busy
    // percentage (gpu_busy_percent, amdgpu), with mem_info_vram_used as the memory in use. The model
    // is the device's product_name, or else "AMD GPU 0x<device>" / "GPU 0x<vendor>:0x<device>".
    std::vector<GpuAccelerator> accelerators() override;

private:
    struct Card {
        std::optional<QString> model;
        std::unique_ptr<procfs::KeptFile> busy, vramUsed;
    };
    // The cards and their models are looked up once a minute; their load at each call.
    void lookUpCards();

    procfs::RootPath root_;
    std::mutex mutex_;
    std::vector<Card> cards_;
    procfs::LookUpTimer lookUp_{std::chrono::minutes(1)};
};

}  // namespace platform
