#pragma once
// Per-process figures: the PIDs of /proc and each one's stat, statm, io, status, comm and exe link
// (parent, name, path, uid, CPU time, memory, disk bytes).

#include "platform/StopToken.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Which parts of a process record to read. Reading less is cheaper: the hot path asks for the
// paths and names only of processes it has not seen before.
enum ProcessField : unsigned {
    kStat = 1u << 0,     // ppid, name (short), start time, CPU time
    kMemory = 1u << 1,   // resident, footprint
    kDiskIo = 1u << 2,   // disk read/write bytes (absent where unreadable)
    kPath = 1u << 3,     // executable path
    kUser = 1u << 4,     // uid
    kAllFields = kStat | kMemory | kDiskIo | kPath | kUser,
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
    // When its counters were read (monotonic): a sweep over thousands of processes takes long
    // enough that one time for all of them would bias every rate. Absent when the source can't say.
    std::optional<std::chrono::steady_clock::time_point> readAt;
    // When the disk counters were read, where that was before readAt (a source that reads them
    // less often than the CPU time): a rate runs from reading to reading.
    std::optional<std::chrono::steady_clock::time_point> diskReadAt;
    bool operator==(const ProcessRecord&) const = default;
};

// Every process of one moment.
struct ProcessSweep {
    size_t listed = 0;                   // PIDs listed, those gone before they were read included
    std::vector<ProcessRecord> records;  // ascending PIDs
};

// For tests of the whole program: a machine whose process sweeps are slow. Every sweep of the live
// machine's processes first waits this long (or until its stop token says stop).
void setLiveSweepDelay(std::chrono::milliseconds delay);

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    virtual std::vector<int32_t> listPids() = 0;
    // Absent when the process vanished or cannot be read at all.
    virtual std::optional<ProcessRecord> readProcess(int32_t pid, unsigned fields = kAllFields) = 0;
    // Empty when the uid has no name.
    virtual QString userName(uint32_t uid) = 0;

    // Lets go of every descriptor the source keeps open between sweeps, and of what it knows of
    // processes that have exited since its last sweep, without reading any process: for a while
    // without sweeps. Nothing to do for a source that keeps nothing.
    virtual void releaseKept() {}

    // Every process at once: the hot path of a process pass. A source that keeps state from one
    // sweep to the next (open descriptors, decoded names) does better than this default, which
    // lists the PIDs and reads them one by one. Once `stop` says so, no more processes are read.
    virtual ProcessSweep readAll(unsigned fields = kAllFields, const StopToken& stop = {}) {
        ProcessSweep sweep;
        const std::vector<int32_t> pids = listPids();
        sweep.listed = pids.size();
        sweep.records.reserve(pids.size());
        for (int32_t pid : pids) {
            if (stop.stopRequested()) break;
            if (auto record = readProcess(pid, fields)) sweep.records.push_back(std::move(*record));
        }
        return sweep;
    }
};

// A process that starts services and apps and adopts orphans, as PID 1 does: the per-user
// service manager ("systemd --user") plays that part for a desktop session. Family walks stop
// below it, or every app it started would count as one family with it.
inline bool isServiceManager(int32_t pid, const QString& name) {
    return pid == 1 || name == QLatin1String("systemd");
}

}  // namespace platform
