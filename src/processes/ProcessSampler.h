#pragma once
// Cheap snapshots of every process's CPU time and footprint, and the CPU percent of each process
// between two snapshots. The lag monitor keeps the earlier snapshot; this holds no state.

#include "platform/StopToken.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace platform {
class ProcessSource;
class SystemStats;
}  // namespace platform

struct ProcSnapshot {
    struct Entry {
        int32_t pid = 0;
        int32_t ppid = 0;          // 0 when unreadable
        QString name;              // empty when unreadable
        uint64_t cpuTimeNanos = 0;  // user + system
        uint64_t footprintBytes = 0;
        bool operator==(const Entry&) const = default;
    };

    double uptime = 0;  // seconds, read at the start of the snapshot
    std::map<int32_t, Entry> entries;
    bool operator==(const ProcSnapshot&) const = default;
};

// One process with its CPU use over an interval: the input of ProcessFamilies::aggregate.
struct ProcEntry {
    int32_t pid = 0;
    int32_t ppid = 0;
    QString name;
    double cpuPercent = 0;  // of one core, uncapped
    uint64_t footprintBytes = 0;
    bool operator==(const ProcEntry&) const = default;
};

namespace ProcessSampler {

// At most this many listed PIDs are sampled.
inline constexpr int kPidSlots = 4096;

// Never fails: processes that cannot be read are left out. Once `stop` says so, no more processes
// are read: the snapshot is to be dropped.
ProcSnapshot snapshot(platform::ProcessSource& processes, platform::SystemStats& system,
                      const platform::StopToken& stop = {});
// The live machine, stopping once the program quits.
ProcSnapshot snapshot();

// One row per process of `current`, in no particular order.
std::vector<ProcEntry> entries(const ProcSnapshot& current, const std::optional<ProcSnapshot>& previous);

}  // namespace ProcessSampler
