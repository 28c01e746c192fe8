#include "processes/ProcessPass.h"

#include "metrics/Saturating.h"
#include "platform/AppRegistry.h"
#include "platform/Platform.h"
#include "platform/ProcessSource.h"
#include "platform/Quitting.h"
#include "platform/SystemStats.h"
#include "processes/AppAttribution.h"
#include "processes/PinnedAppsLogic.h"
#include "processes/ProcIdentityCache.h"
#include "processes/ProcessRows.h"

#include <QByteArray>
#include <algorithm>
#include <limits>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

using Key = std::pair<int32_t, uint64_t>;  // (pid, start time): a reused PID is another process
using TimePoint = std::chrono::steady_clock::time_point;
// A counter and when it was read: each process's rate runs over its own interval.
struct Reading {
    uint64_t value = 0;
    TimePoint at;
};
using Counters = QHash<Key, Reading>;
// Disk counters, read less often than the CPU time by some sources: the rate from the last two
// readings stands until the next.
struct DiskReading {
    uint64_t value = 0;
    TimePoint at;
    std::optional<uint64_t> rate;
};
using DiskCounters = QHash<Key, DiskReading>;

constexpr double kMinElapsed = 0.1;  // seconds

void logCounts(size_t numPids, size_t rawList, size_t identities, size_t groups) {
    QByteArray line = "[Vantorix] collectProcesses: numPids=" + QByteArray::number(qulonglong(numPids)) +
                      ", rawList=" + QByteArray::number(qulonglong(rawList)) +
                      ", identities=" + QByteArray::number(qulonglong(identities)) +
                      ", groups=" + QByteArray::number(qulonglong(groups)) + '\n';
    // One write, so lines of overlapping passes never interleave.
    const ssize_t ignored = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
    (void)ignored;
}

// A rate over `elapsed` seconds, truncated toward zero and clamped for the conversion.
uint64_t perSecond(uint64_t delta, double elapsed) {
    return saturatingUInt64(static_cast<double>(delta) / elapsed);
}

}  // namespace

struct ProcessPass::State {
    platform::Platform platform;
    std::unique_ptr<ProcIdentityCache> ownIdentities;
    ProcIdentityCache* identities = nullptr;
    Clock clock;
    platform::StopToken stop;

    // Read once: physical memory (at least 1) and the CPU cap of one process.
    std::once_flag machineOnce;
    uint64_t totalPhysMem = 1;
    double maxCpuPct = 100;

    std::mutex procLock;  // guards the two previous-pass fields
    Counters prevProcTicks;
    DiskCounters prevProcDisk;

    std::mutex reportLock;  // guards lastOwnerIndex
    QHash<int32_t, QString> lastOwnerIndex;

    void readMachineOnce() {
        std::call_once(machineOnce, [this] {
            if (!platform.system) return;
            totalPhysMem = std::max<uint64_t>(platform.system->physicalMemoryBytes(), 1);
            // A process runs on at most every core at once.
            maxCpuPct = 100.0 * std::max(platform.system->processorCount(), 1);
        });
    }

    // Every process, or the running applications' processes when none is listed.
    platform::ProcessSweep sweep() {
        if (!platform.processes) return {};
        // The path too: a source that keeps it reads it once per process, and the identities need it.
        constexpr unsigned fields = platform::kStat | platform::kMemory | platform::kDiskIo | platform::kPath;
        platform::ProcessSweep all = platform.processes->readAll(fields, stop);
        if (all.listed > 0 || !platform.apps) return all;
        const auto apps = platform.apps->runningApplications();
        all.listed = apps.size();
        for (const platform::RunningApp& app : apps) {
            if (stop.stopRequested()) break;
            if (auto record = platform.processes->readProcess(app.pid, fields)) all.records.push_back(std::move(*record));
        }
        return all;
    }
};

ProcessPass::ProcessPass(const platform::Platform& platform, ProcIdentityCache* identities, Clock clock,
                         platform::StopToken stop)
    : state_(std::make_unique<State>()) {
    state_->platform = platform;
    state_->stop = std::move(stop);
    if (identities) {
        state_->identities = identities;
    } else {
        state_->ownIdentities = std::make_unique<ProcIdentityCache>(*platform.processes, platform.apps);
        state_->identities = state_->ownIdentities.get();
    }
    state_->clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
}

ProcessPass::~ProcessPass() = default;

ProcessPass& ProcessPass::shared() {
    static ProcessPass pass(platform::livePlatform(), &ProcIdentityCache::shared(), {}, platform::quitting::token());
    return pass;
}

void ProcessPass::releaseKept() {
    if (state_->platform.processes) state_->platform.processes->releaseKept();
}

std::mutex& ProcessPass::reportLock() { return state_->reportLock; }

const QHash<int32_t, QString>& ProcessPass::lastOwnerIndex() const { return state_->lastOwnerIndex; }

ProcessPassResult ProcessPass::collectProcesses(const ProcessPassArgs& args) {
    State& s = *state_;
    s.readMachineOnce();
    const auto now = s.clock();

    Counters prevTicks;
    DiskCounters prevDisk;
    {
        std::lock_guard lock(s.procLock);
        prevTicks = s.prevProcTicks;
        prevDisk = s.prevProcDisk;
    }

    // Stopped (quitting): nobody shows the result, and each stage over thousands of processes would
    // hold the quit (the sweep itself stops early); asked again between the stages.
    const auto stopped = [&s] { return s.stop.stopRequested(); };
    const platform::ProcessSweep all = s.sweep();
    if (stopped()) return {};
    Counters ticks;
    DiskCounters disk;
    ticks.reserve(static_cast<qsizetype>(all.records.size()));
    disk.reserve(static_cast<qsizetype>(all.records.size()));

    ProcessRows::Inputs in;
    in.raw.reserve(all.records.size());
    std::vector<ProcIdentityCache::RawRecord> records;
    records.reserve(all.records.size());
    for (const platform::ProcessRecord& p : all.records) {
        const Key key{p.pid, p.startTime};
        RawProc raw;
        raw.pid = p.pid;
        raw.ppid = p.ppid;
        raw.name = p.name;

        // A source that does not time its reads: the pass's time stands for all of them.
        const TimePoint at = p.readAt.value_or(now);
        const auto elapsed = [](TimePoint from, TimePoint to) {
            return std::max(kMinElapsed, std::chrono::duration<double>(to - from).count());
        };
        ticks.insert(key, {p.cpuTimeNanos, at});
        if (const auto was = prevTicks.constFind(key); was != prevTicks.constEnd() && p.cpuTimeNanos >= was->value) {
            const double seconds = static_cast<double>(p.cpuTimeNanos - was->value) / 1e9;
            raw.cpuPct = std::min(s.maxCpuPct, seconds / elapsed(was->at, at) * 100.0);
        }

        raw.footprintBytes = p.footprintBytes;
        raw.rssBytes = p.residentBytes;
        if (p.diskReadBytes && p.diskWriteBytes) {
            raw.diskReadBytes = *p.diskReadBytes;
            raw.diskWriteBytes = *p.diskWriteBytes;
            const uint64_t total = raw.diskReadBytes + raw.diskWriteBytes;
            DiskReading reading{total, p.diskReadAt.value_or(at), std::nullopt};
            if (const auto was = prevDisk.constFind(key); was != prevDisk.constEnd() && total >= was->value) {
                reading.rate = was->at == reading.at ? was->rate
                                                     : perSecond(total - was->value, elapsed(was->at, reading.at));
            }
            raw.diskBytesPerSec = reading.rate.value_or(0);
            disk.insert(key, reading);
        }

        records.push_back({raw.pid, raw.ppid, raw.name, raw.cpuPct, raw.footprintBytes, p.startTime, p.executablePath});
        in.raw.push_back(std::move(raw));
    }

    {
        std::lock_guard lock(s.procLock);
        s.prevProcTicks = std::move(ticks);
        s.prevProcDisk = std::move(disk);
    }

    const std::vector<ProcessIdentity> identities = s.identities->identities(records);
    if (stopped()) return {};
    in.groups = AppAttribution::group(identities, [&](const QString& bundlePath) {
        if (const auto it = args.bundleNames.constFind(bundlePath); it != args.bundleNames.constEnd()) return *it;
        return s.identities->bundleDisplayName(bundlePath);
    });
    if (stopped()) return {};

    logCounts(all.listed, in.raw.size(), identities.size(), in.groups.size());

    {
        std::lock_guard lock(s.reportLock);
        s.lastOwnerIndex = AppAttribution::ownerIndex(in.groups);
    }

    in.totalPhysMem = s.totalPhysMem;
    in.limit = std::max<int64_t>(args.limit, 0);
    in.filter = args.filterQuery.trimmed();
    in.queries = PinnedAppsLogic::normalize(args.watchedQueries);
    in.appNames = args.appNames;
    in.netApps = args.netApps;
    if (s.platform.apps) in.runningApps = [apps = s.platform.apps] { return apps->runningApplications(); };
    return ProcessRows::build(in);
}

namespace ZQViviviEngine {

ProcessPassResult collectProcesses(int64_t limit, const QStringList& watchedQueries, const QString& filterQuery,
                                   const QHash<int32_t, QString>& appNames, const QHash<QString, QString>& bundleNames,
                                   const std::vector<AppNetUsage>& netApps) {
    return ProcessPass::shared().collectProcesses(
        ProcessPassArgs{limit, watchedQueries, filterQuery, appNames, bundleNames, netApps});
}

}  // namespace ZQViviviEngine
