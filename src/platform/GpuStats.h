#pragma once
// Graphics accelerators and their performance statistics: the accelerator entries of the I/O registry
// on the original platform.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The "PerformanceStatistics" dictionary, each figure absent when the accelerator lacks it.
struct GpuPerformanceStatistics {
    std::optional<int64_t> deviceUtilization;          // "Device Utilization %"
    std::optional<uint64_t> inUseSystemMemory;         // "In use system memory", bytes
    std::optional<uint64_t> inUseSystemMemoryDriver;   // "In use system memory (driver)", bytes
    bool operator==(const GpuPerformanceStatistics&) const = default;
};

struct GpuAccelerator {
    std::optional<QString> model;                                 // "model"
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
