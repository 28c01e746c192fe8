#pragma once
// SystemStats read from /proc and /sys under a root directory (DESIGN.md, "The platform layer").

#include "platform/SystemStats.h"
#include "platform/linux/RootPath.h"

#include <filesystem>

namespace platform {

class LinuxSystemStats final : public SystemStats {
public:
    explicit LinuxSystemStats(const std::filesystem::path& root = "/");

    std::optional<CpuTicks> cpuTicks() override;
    std::optional<VmPageCounts> vmPageCounts() override;
    uint64_t pageSize() override;
    uint64_t physicalMemoryBytes() override;
    std::optional<SwapUsage> swapUsage() override;
    std::optional<PressureLevel> memoryPressure() override;
    std::optional<LoadAverages> loadAverages() override;
    // statvfs on root + path.
    std::optional<FileSystemStats> fileSystem(const QString& path) override;

    QString hostName() override;
    QString osName() override;
    QString osVersion() override;
    double uptimeSeconds() override;
    int processorCount() override;

private:
    uint64_t zramBytes() const;

    procfs::RootPath root_;
};

}  // namespace platform
