/*
 * Builds a HealthReport: samples the machine, runs a process pass or reuses the rows of the last
 * one, then scores the figures. A report without processes is the light kind, which normally
 * reuses the kept rows. Those rows and the bookkeeping for releasing kept process data are guarded
 * by the pass's reportLock(), the battery reading by a lock of its own. The free functions at the
 * end forward to the shared engine or convert values.
 */
#include "engine/ReportEngine.h"

#include "metrics/BatteryMetrics.h"
#include "metrics/DiskIOSampler.h"
#include "metrics/GPUMetrics.h"
#include "metrics/HealthScoring.h"
#include "metrics/ThermalMetrics.h"
#include "platform/Platform.h"
#include "processes/ProcessPass.h"

#include <QLocale>

// Given no disk sampler, the engine makes and owns one, for which platform.devices must be set.
// Members are initialized in the order of their declaration, so ownDiskIO_ has to be declared
// before diskIO_, which reads it.
ReportEngine::ReportEngine(const platform::Platform& platform, ProcessPass& pass, DiskIOSampler* diskIO,
                           std::function<Clock::time_point()> now)
    : platform_(platform),
      pass_(pass),
      ownDiskIO_(diskIO ? nullptr : std::make_unique<DiskIOSampler>(*platform.devices)),
      diskIO_(diskIO ? *diskIO : *ownDiskIO_),
      now_(std::move(now)) {}

ReportEngine::~ReportEngine() = default;

ReportEngine& ReportEngine::shared() {
    // Made on first use, once even if several threads arrive together, and never deleted: no
    // destructor runs at exit while another thread may still be using it.
    static ReportEngine* const engine =
        new ReportEngine(platform::livePlatform(), ProcessPass::shared(), &DiskIOSampler::shared());
    return *engine;
}

NetworkSample ReportEngine::sampleNetwork() { return ZQViviviEngine::sampleNetwork(platform_, samplers_, now_()); }

std::optional<BatteryStatus> ReportEngine::sampleBattery() {
    if (!platform_.power) return std::nullopt;
    // Taken before waiting for the lock, so the entry's age is measured from the moment the caller
    // asked, and time spent waiting does not make it look stale.
    const Clock::time_point now = now_();
    // Held across the read: a second caller waits and then gets the fresh entry.
    std::lock_guard guard(batteryLock_);
    if (batteryCache_ && now - batteryCache_->time < batteryCacheLifetime) return batteryCache_->status;
    std::optional<BatteryStatus> status = BatteryMetrics::readStatus(*platform_.power);
    // A reading without a status is cached as well, so a machine with no battery is not asked
    // again on every call within the lifetime.
    batteryCache_ = BatteryReading{status, now};
    return status;
}

QHash<int32_t, QString> ReportEngine::ownerIndexSnapshot() {
    std::lock_guard guard(pass_.reportLock());
    return pass_.lastOwnerIndex();
}

HealthReport ReportEngine::buildReport(bool includeProcesses, const QStringList& watchedQueries,
                                       const QString& filterQuery, const QHash<int32_t, QString>& appNames,
                                       const QHash<QString, QString>& bundleNames,
                                       const std::vector<AppNetUsage>& netApps) {
    HealthReport report;
    report.cpu = ZQViviviEngine::collectCPU(platform_, samplers_);
    report.mem = ZQViviviEngine::collectMemory(platform_);
    report.disk = ZQViviviEngine::collectDisk(platform_, diskIO_);
    if (platform_.gpu) report.gpu = GPUMetrics::sample(*platform_.gpu);
    NetworkSample network = sampleNetwork();
    report.net = network.rate;
    report.netHistory = std::move(network.history);
    // Read for full reports only. A light report leaves the battery absent, so no battery insight
    // can come from it.
    if (includeProcesses) report.battery = sampleBattery();
    if (platform_.thermal) report.thermal = ThermalMetrics::current(*platform_.thermal);
    if (includeProcesses && platform_.power) report.peripherals = BatteryMetrics::readPeripherals(*platform_.power);

    const QString query = filterQuery.trimmed();
    bool runPass = includeProcesses;
    bool release = false;
    if (!runPass) {
        std::lock_guard guard(pass_.reportLock());
        // A light report with no kept rows runs a pass after all; otherwise its process lists
        // would be empty.
        runPass = lastTopCPU_.empty();
        const Clock::time_point now = now_();
        // Each kept descriptor holds a page of the kernel's memory, for nothing while only the tray
        // shows; and without passes nothing else would forget the processes that exited.
        release = !runPass && (keptSincePass_ || !lastProcessWork_ || now - *lastProcessWork_ >= exitedReleaseInterval);
        // A release moves the time on just as a pass does. After a full report, the first light
        // one that reuses rows releases at once, because keptSincePass_ is set; the flag is then
        // cleared, and the next release waits for exitedReleaseInterval.
        if (runPass || release) lastProcessWork_ = now;
        keptSincePass_ = runPass || (keptSincePass_ && !release);
    } else {
        std::lock_guard guard(pass_.reportLock());
        lastProcessWork_ = now_();
        keptSincePass_ = true;
    }
    // Done after the guard above has gone out of scope, so reportLock() is not held here while the
    // release runs. The decision and its bookkeeping were already settled under the lock.
    if (release) pass_.releaseKept();
    if (runPass) {
        ProcessPassArgs args;
        args.limit = 10;
        args.watchedQueries = watchedQueries;
        args.filterQuery = query;
        args.appNames = appNames;
        args.bundleNames = bundleNames;
        args.netApps = netApps;
        ProcessPassResult result = pass_.collectProcesses(args);
        {
            std::lock_guard guard(pass_.reportLock());
            // These copies must come before the moves below. Taken afterwards they could be empty,
            // and an empty lastTopCPU_ makes the next light report run a full pass. The filter
            // matches are not kept, since they belong to this call's query.
            lastTopCPU_ = result.topCPU;
            lastTopMEM_ = result.topMEM;
            lastTopDISK_ = result.topDISK;
            lastTopNET_ = result.topNET;
            lastWatched_ = result.watched;
        }
        report.topCPU = std::move(result.topCPU);
        report.topMEM = std::move(result.topMEM);
        report.topDISK = std::move(result.topDISK);
        report.topNET = std::move(result.topNET);
        report.watchedApps = std::move(result.watched);
        report.filterMatches = std::move(result.filtered);
    } else {
        // These rows are as old as the last pass. The filter matches stay empty.
        std::lock_guard guard(pass_.reportLock());
        report.topCPU = lastTopCPU_;
        report.topMEM = lastTopMEM_;
        report.topDISK = lastTopDISK_;
        report.topNET = lastTopNET_;
        report.watchedApps = lastWatched_;
    }

    // Scored from the figures sampled in this call, so the scores are current even where the
    // process rows are reused.
    HealthBreakdown breakdown = HealthScoring::evaluate(ZQViviviEngine::healthInputs(report.cpu, report.mem, report.disk));

    report.timestamp = ZQViviviEngine::timestampText(QDateTime::currentDateTime());
    report.cpuScore = breakdown.cpu;
    report.memScore = breakdown.memory;
    report.diskScore = breakdown.disk;
    report.swapScore = breakdown.swap;
    report.total = breakdown.total;
    report.grade = std::move(breakdown.grade);
    report.issue = std::move(breakdown.primaryIssue);
    report.filterQuery = includeProcesses ? query : QString();
    // Comes after the pass, so that it includes the owners the pass has just found. It takes
    // reportLock() itself, which is why the guards above are confined to their own blocks.
    report.ownerIndex = ownerIndexSnapshot();
    return report;
}

namespace ZQViviviEngine {

HealthReport buildReport(bool includeProcesses, const QStringList& watchedQueries, const QString& filterQuery,
                         const QHash<int32_t, QString>& appNames, const QHash<QString, QString>& bundleNames,
                         const std::vector<AppNetUsage>& netApps) {
    return ReportEngine::shared().buildReport(includeProcesses, watchedQueries, filterQuery, appNames, bundleNames,
                                              netApps);
}

QHash<int32_t, QString> ownerIndexSnapshot() { return ReportEngine::shared().ownerIndexSnapshot(); }

// Copies the figures without converting or checking them, so an odd reading reaches the scoring as
// it is.
HealthInputs healthInputs(const CPUSnapshot& cpu, const MemorySnapshot& mem, const DiskSnapshot& disk) {
    HealthInputs inputs;
    inputs.cpuPercent = cpu.percent;
    inputs.load1 = cpu.load1;
    inputs.cores = cpu.cores;
    inputs.memUsedPercent = mem.usedPercent;
    inputs.pressure = mem.pressure;
    inputs.swapUsedGB = mem.swapUsedGB;
    inputs.physicalMemGB = mem.totalGB;
    inputs.diskFreeGB = disk.freeGB;
    inputs.diskTotalGB = disk.totalGB;
    return inputs;
}

QString timestampText(const QDateTime& localTime) {
    // The C locale: Gregorian years and ASCII digits under any user locale or calendar.
    return QLocale::c().toString(localTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace ZQViviviEngine
