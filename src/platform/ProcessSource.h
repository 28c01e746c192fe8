#pragma once
// Per-process figures: what libproc (PID list, task and BSD info, rusage, name, path) gives on the
// original platform.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Which parts of a process record to read. Reading less is cheaper: the hot path asks for the
// paths and names only of processes it has not seen before.
enum ProcessField : unsigned {
    kStat = 1u << 0,     // ppid, name (short), start time, CPU time
    kMemory = 1u << 1,   // uid, resident, footprint
    kDiskIo = 1u << 2,   // disk read/write bytes (absent where unreadable)
    kPath = 1u << 3,     // executable path
    kAllFields = kStat | kMemory | kDiskIo | kPath,
};

struct ProcessRecord {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint32_t uid = 0;
    QString name;                     // the kernel's short name
    QString executablePath;           // empty when unknown
    uint64_t startTime = 0;           // opaque, monotonic per boot; (pid, startTime) names one process
    uint64_t cpuTimeNanos = 0;        // user + system
    uint64_t residentBytes = 0;
    uint64_t footprintBytes = 0;
    std::optional<uint64_t> diskReadBytes;
    std::optional<uint64_t> diskWriteBytes;
    bool operator==(const ProcessRecord&) const = default;
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    virtual std::vector<int32_t> listPids() = 0;
    // Absent when the process vanished or cannot be read at all.
    virtual std::optional<ProcessRecord> readProcess(int32_t pid, unsigned fields = kAllFields) = 0;
    // Empty when the uid has no name.
    virtual QString userName(uint32_t uid) = 0;
};

}  // namespace platform
