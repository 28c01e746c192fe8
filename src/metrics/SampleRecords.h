#pragma once
// The records of one sample of the machine: CPU, memory and disk snapshots, and the rows of the
// process tables with the display texts every view shows for them.

#include "metrics/DiskIOSampler.h"
#include "metrics/MemoryMetrics.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <vector>

struct CPUSnapshot {
    double load1 = 0;
    double load5 = 0;
    double load15 = 0;
    int64_t cores = 1;        // logical processors, at least 1
    double percent = 0;       // user + system + nice, 0...100
    double userPercent = 0;   // 0...100
    double sysPercent = 0;    // 0...100
};

struct MemorySnapshot {
    double totalGB = 0;
    double usedGB = 0;        // active + wired + compressed, never above totalGB
    double wiredGB = 0;
    double compressedMB = 0;
    double swapUsedGB = 0;
    double swapTotalGB = 0;
    double usedPercent = 0;   // 0...100
    MemoryPressureLevel pressure = MemoryPressureLevel::normal;
};

struct DiskSnapshot {
    QString dataPath{};       // the mount point measured
    double totalGB = 0;
    double usedGB = 0;
    double freeGB = 0;        // available to ordinary users
    double percent = 0;       // 0...100
    DiskIORate ioRate = DiskIORate::zero;
};

// One row of a process table: normally one app group.
struct ZQProcessInfo {
    int64_t pid = 0;          // the group's root process; also the row's identity
    QString user{};
    double cpu = 0;           // percent of one core
    double mem = 0;           // footprint as a percent of physical memory, not capped
    double footprintMB = 0;
    double rssMB = 0;
    QString displayName{};
    int64_t processCount = 1;
    std::vector<int64_t> memberPIDs{};
    QStringList searchNames{};
    double diskBytesPerSec = 0;
    uint64_t diskReadBytes = 0;
    uint64_t diskWriteBytes = 0;
    uint64_t diskCumulativeBytes = 0;
    double netBytesPerSec = 0;

    int64_t id() const { return pid; }

    QString formattedDisk() const;
    QString shortCumulativeDisk() const;
    QString diskHelpText() const;   // localized
    QString formattedNet() const;
    QString netHelpText() const;    // localized
    QString formattedMem() const;
    QString shortMem() const;

    bool operator==(const ZQProcessInfo&) const = default;
};

// One pinned app as found (or not) in the latest process pass.
struct ZQWatchedAppInfo {
    QUuid id{};
    QString query{};          // the pinned name as stored
    QString appName{};
    int32_t primaryPID = 0;
    std::vector<int32_t> familyPIDs{};
    double totalCPU = 0;
    double totalFootprintMB = 0;
    double totalRSSMB = 0;
    double totalDiskBytesPerSec = 0;
    uint64_t totalDiskReadBytes = 0;
    uint64_t totalDiskWriteBytes = 0;
    uint64_t totalDiskCumulativeBytes = 0;
    double totalNetBytesPerSec = 0;
    bool isRunning = false;

    QString formattedDisk() const;
    QString shortCumulativeDisk() const;
    QString diskHelpText() const;   // localized
    QString formattedNet() const;
    QString netHelpText() const;    // localized
    QString formattedFootprint() const;
    QString formattedRSS() const;
    QString formattedMem() const { return formattedFootprint(); }
    int64_t childProcessCount() const;

    bool operator==(const ZQWatchedAppInfo&) const = default;
};

size_t qHash(const ZQProcessInfo& row, size_t seed = 0) noexcept;
size_t qHash(const ZQWatchedAppInfo& row, size_t seed = 0) noexcept;

template <>
struct std::hash<ZQProcessInfo> {
    size_t operator()(const ZQProcessInfo& row) const noexcept { return qHash(row); }
};
template <>
struct std::hash<ZQWatchedAppInfo> {
    size_t operator()(const ZQWatchedAppInfo& row) const noexcept { return qHash(row); }
};
