/*
 * Reads CPU time and footprint per PID and turns two such readings into CPU percentages.
 * snapshot() notes the uptime before it reads any process; entries() divides the growth of a PID's
 * CPU time by the uptime between the two snapshots, so both must come from the same machine run.
 */
#include "processes/ProcessSampler.h"

#include "metrics/MemoryMetrics.h"
#include "platform/Platform.h"
#include "platform/ProcessSource.h"
#include "platform/Quitting.h"
#include "platform/SystemStats.h"

namespace ProcessSampler {

ProcSnapshot snapshot(platform::ProcessSource& processes, platform::SystemStats& system,
                      const platform::StopToken& stop) {
    ProcSnapshot result;
    result.uptime = system.uptimeSeconds();

    const std::vector<int32_t> pids = processes.listPids();
    const size_t count = std::min(pids.size(), static_cast<size_t>(kPidSlots));
    for (size_t i = 0; i < count; ++i) {
        const int32_t pid = pids[i];
        if (stop.stopRequested()) break;
        // Only positive PIDs are read; the skipped ones still use up places under the kPidSlots
        // limit.
        if (pid <= 0) continue;
        const auto record = processes.readProcess(pid, platform::kStat | platform::kMemory);
        if (!record) continue;
        ProcSnapshot::Entry entry;
        entry.pid = pid;
        entry.ppid = record->ppid;
        entry.name = record->name;
        entry.cpuTimeNanos = MemoryMetrics::machTimeToNanos(record->cpuTimeNanos);
        entry.footprintBytes = record->footprintBytes;
        // A PID listed twice keeps its last reading.
        result.entries.insert_or_assign(pid, std::move(entry));
    }
    return result;
}

ProcSnapshot snapshot() {
    const platform::Platform& live = platform::livePlatform();
    return snapshot(*live.processes, *live.system, platform::quitting::token());
}

std::vector<ProcEntry> entries(const ProcSnapshot& current, const std::optional<ProcSnapshot>& previous) {
    const double interval = previous ? current.uptime - previous->uptime : 0.0;
    std::vector<ProcEntry> rows;
    rows.reserve(current.entries.size());
    // Ended processes get no row, since only `current` is walked; a process missing from
    // `previous` gets 0 %.
    for (const auto& [pid, now] : current.entries) {
        double cpuPercent = 0;
        if (previous) {
            const auto before = previous->entries.find(pid);
            // A reused PID shows as a new name or a CPU-time regression: 0 % rather than a spike.
            if (before != previous->entries.end() && interval > 0.2 &&
                now.cpuTimeNanos >= before->second.cpuTimeNanos && now.name == before->second.name) {
                // The test above keeps this unsigned subtraction from wrapping. 1.5 s of CPU time
                // in 2 s gives 75 %; 3 s on several cores gives 150 %.
                const double spentSeconds =
                    static_cast<double>(now.cpuTimeNanos - before->second.cpuTimeNanos) / 1e9;
                cpuPercent = spentSeconds / interval * 100.0;
            }
        }
        rows.push_back(ProcEntry{pid, now.ppid, now.name, cpuPercent, now.footprintBytes});
    }
    return rows;
}

}  // namespace ProcessSampler
