#pragma once
// SystemStats read from /proc and /sys under a root directory (DESIGN.md, "The platform layer").

#include "platform/SystemStats.h"
#include "platform/linux/KeptFile.h"
#include "platform/linux/RootPath.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    uint64_t zramBytes();
    std::optional<std::string> memInfoText();

    procfs::RootPath root_;
    // Polled at every refresh, so read through kept descriptors.
    procfs::KeptFile stat_, memInfo_, pressure_, loadAvg_;
    std::mutex mutex_;  // guards what follows
    std::optional<int> processorCount_;
    procfs::LookUpTimer countProcessors_{std::chrono::seconds(10)};
    // The zram devices, looked for again now and then: they come and go only as an administrator
    // sets them up.
    std::vector<std::unique_ptr<procfs::KeptFile>> zramStats_;
    procfs::LookUpTimer listZram_{std::chrono::seconds(30)};
};

}  // namespace platform
