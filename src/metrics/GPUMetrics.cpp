/*
 * Reduces a list of accelerators to one snapshot, passing over entries without statistics. Missing
 * figures become 0 and the constructor bounds the rest, so a utilisation of 120 with 1048576 bytes
 * in use gives 100 percent and 1 MiB.
 */
#include "metrics/GPUMetrics.h"

#include "platform/GpuStats.h"

#include <algorithm>
#include <cmath>

GPUSnapshot::GPUSnapshot(int64_t percent, double memoryMB, QString model)
    : percent(std::clamp<int64_t>(percent, 0, 100)),
      // NaN fails the comparison and so becomes 0 too.
      memoryMB(memoryMB > 0 ? memoryMB : 0),
      model(std::move(model)) {}

namespace GPUMetrics {

GPUSnapshot sample(platform::GpuStats& gpu) {
    for (const auto& accelerator : gpu.accelerators()) {
        if (!accelerator.performanceStatistics) continue;
        const auto& stats = *accelerator.performanceStatistics;
        // The driver figure is a fallback for an absent value, not for a present 0.
        const uint64_t bytes = stats.inUseSystemMemory.value_or(stats.inUseSystemMemoryDriver.value_or(0));
        return GPUSnapshot(stats.deviceUtilization.value_or(0), static_cast<double>(bytes) / 1048576.0,
                           accelerator.model.value_or(unknownModel));
    }
    return GPUSnapshot();
}

}  // namespace GPUMetrics
