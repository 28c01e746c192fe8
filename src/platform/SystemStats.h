#pragma once
// Machine-wide figures: /proc/stat, meminfo with zram's mm_stat, loadavg, pressure/memory, uptime, statvfs.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace platform {

// Cumulative CPU ticks since boot, summed over all CPUs.
struct CpuTicks {
    uint64_t user = 0;
    uint64_t system = 0;
    uint64_t idle = 0;
    uint64_t nice = 0;
    bool operator==(const CpuTicks&) const = default;
};

// Page counts by kind. "used" = active + wired + compressed.
struct VmPageCounts {
    uint64_t active = 0;
    uint64_t wired = 0;
    uint64_t compressed = 0;
    uint64_t inactive = 0;
    uint64_t free = 0;
    uint64_t fileBacked = 0;
    bool operator==(const VmPageCounts&) const = default;
};

struct SwapUsage {
    uint64_t totalBytes = 0;
    uint64_t usedBytes = 0;
    uint64_t freeBytes = 0;
    bool operator==(const SwapUsage&) const = default;
};

// The kernel's memory pressure level: 1 normal, 2 warning, 4 critical.
enum class PressureLevel : int { normal = 1, warning = 2, critical = 4 };

struct LoadAverages {
    std::array<double, 3> values{0, 0, 0};  // 1, 5 and 15 minutes
    bool operator==(const LoadAverages&) const = default;
};

struct FileSystemStats {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;       // free to the superuser
    uint64_t availableBytes = 0;  // free to ordinary users
    bool operator==(const FileSystemStats&) const = default;
};

class SystemStats {
public:
    virtual ~SystemStats() = default;

    // Absent when the counters cannot be read.
    virtual std::optional<CpuTicks> cpuTicks() = 0;
    virtual std::optional<VmPageCounts> vmPageCounts() = 0;
    virtual uint64_t pageSize() = 0;                  // 0 when unknown
    virtual uint64_t physicalMemoryBytes() = 0;       // 0 when unknown
    virtual std::optional<SwapUsage> swapUsage() = 0;
    virtual std::optional<PressureLevel> memoryPressure() = 0;
    virtual std::optional<LoadAverages> loadAverages() = 0;
    virtual std::optional<FileSystemStats> fileSystem(const QString& path) = 0;

    virtual QString hostName() = 0;
    virtual QString osName() = 0;
    virtual QString osVersion() = 0;
    virtual double uptimeSeconds() = 0;               // 0 when unknown
    virtual int processorCount() = 0;                 // at least 1
};

}  // namespace platform
