#pragma once
// Graphics cards and their load: the DRM cards of /sys/class/drm whose driver reports
// gpu_busy_percent (amdgpu), with the video memory in use.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// A card's figures, each absent when its driver lacks it.
struct GpuPerformanceStatistics {
    std::optional<int64_t> deviceUtilization;          // gpu_busy_percent
    std::optional<uint64_t> inUseSystemMemory;         // mem_info_vram_used, bytes
    std::optional<uint64_t> inUseSystemMemoryDriver;   // the driver's own share, bytes; none here
    bool operator==(const GpuPerformanceStatistics&) const = default;
};

struct GpuAccelerator {
    std::optional<QString> model;                                 // product_name, else vendor and device
    std::optional<GpuPerformanceStatistics> performanceStatistics;
    bool operator==(const GpuAccelerator&) const = default;
};

class GpuStats {
public:
    virtual ~GpuStats() = default;
    // In the system's order; empty when none can be read.
    virtual std::vector<GpuAccelerator> accelerators() = 0;
};

}  // namespace platform
