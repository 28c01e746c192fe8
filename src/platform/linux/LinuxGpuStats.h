#pragma once
// GpuStats read from /sys/class/drm under a root.

#include "platform/GpuStats.h"
#include "platform/linux/RootPath.h"

#include <filesystem>

namespace platform {

class LinuxGpuStats final : public GpuStats {
public:
    explicit LinuxGpuStats(const std::filesystem::path& root = "/");

    // One accelerator per card<N> in numeric order. Statistics only where the driver reports a busy
    // percentage (gpu_busy_percent, amdgpu), with mem_info_vram_used as the memory in use. The model
    // is the device's product_name, or else "AMD GPU 0x<device>" / "GPU 0x<vendor>:0x<device>".
    std::vector<GpuAccelerator> accelerators() override;

private:
    procfs::RootPath root_;
};

}  // namespace platform
