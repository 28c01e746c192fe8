#include "platform/linux/LinuxGpuStats.h"

#include "platform/linux/PowerGpuThermalSysfs.h"
#include "platform/linux/ProcText.h"

namespace platform {

namespace {

std::optional<QString> modelName(const std::string& deviceDir) {
    if (const auto product = sysfs::text(deviceDir + "/product_name"))
        return procfs::oneLine(QString::fromStdString(*product));
    const auto vendor = sysfs::text(deviceDir + "/vendor");
    const auto device = sysfs::text(deviceDir + "/device");
    if (!vendor || !device) return std::nullopt;
    if (*vendor == "0x1002") return QStringLiteral("AMD GPU %1").arg(QString::fromStdString(*device));
    return QStringLiteral("GPU %1:%2").arg(QString::fromStdString(*vendor), QString::fromStdString(*device));
}

std::optional<uint64_t> nonNegative(std::optional<int64_t> value) {
    if (!value || *value < 0) return std::nullopt;
    return static_cast<uint64_t>(*value);
}

}  // namespace

LinuxGpuStats::LinuxGpuStats(const std::filesystem::path& root) : root_(root) {}

std::vector<GpuAccelerator> LinuxGpuStats::accelerators() {
    std::vector<GpuAccelerator> result;
    const std::string drmDir = root_("/sys/class/drm");
    for (const auto& card : sysfs::numberedEntries(drmDir, "card")) {
        const std::string deviceDir = drmDir + "/" + card + "/device";
        GpuAccelerator accelerator;
        accelerator.model = modelName(deviceDir);
        if (const auto busy = sysfs::integer(deviceDir + "/gpu_busy_percent")) {
            GpuPerformanceStatistics stats;
            stats.deviceUtilization = busy;
            stats.inUseSystemMemory = nonNegative(sysfs::integer(deviceDir + "/mem_info_vram_used"));
            accelerator.performanceStatistics = stats;
        }
        result.push_back(std::move(accelerator));
    }
    return result;
}

}  // namespace platform
