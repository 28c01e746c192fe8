#pragma once
// The sampling engine: one buildReport samples the whole machine into a HealthReport. It keeps the
// previous CPU and network readings, the network history, a 30-second battery cache and the lists of
// the last process pass; each group has its own mutex and none is held while another is taken.
// The app uses ZQViviviEngine::buildReport (the live machine); tests build a ReportEngine of their own.

#include "engine/HealthReport.h"
#include "metrics/EngineSamplers.h"
#include "metrics/HealthScoring.h"
#include "processes/AppNetUsage.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
struct Platform;
}

class DiskIOSampler;
class ProcessPass;

class ReportEngine {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds batteryCacheLifetime{30};
    // How often builds without processes have the pass's source forget the processes that exited.
    static constexpr std::chrono::seconds exitedReleaseInterval{30};

    // `platform`, `pass` and `diskIO` must outlive the engine. Without `diskIO` the engine keeps its
    // own sampler over platform.devices. `now` dates the battery cache and times the network rate.
    ReportEngine(const platform::Platform& platform, ProcessPass& pass, DiskIOSampler* diskIO = nullptr,
                 std::function<Clock::time_point()> now = Clock::now);
    ~ReportEngine();
    ReportEngine(const ReportEngine&) = delete;
    ReportEngine& operator=(const ReportEngine&) = delete;

    // On the live machine, with the shared process pass and disk I/O sampler.
    static ReportEngine& shared();

    // Never fails; any thread, several at once. Without processes the batteries are not read and the
    // rows of the last pass are reused (a pass still runs while none is cached). The first such
    // build after a pass closes the descriptors the pass keeps, as nothing reads them until the
    // next one; later ones forget exited processes every exitedReleaseInterval.
    HealthReport buildReport(bool includeProcesses = true, const QStringList& watchedQueries = {},
                             const QString& filterQuery = QString(), const QHash<int32_t, QString>& appNames = {},
                             const QHash<QString, QString>& bundleNames = {},
                             const std::vector<AppNetUsage>& netApps = {});

    // The rate since the previous sample, whoever took it, and the history it was added to.
    NetworkSample sampleNetwork();
    // At most one battery read per 30 s; a machine without a battery is cached as such.
    std::optional<BatteryStatus> sampleBattery();
    QHash<int32_t, QString> ownerIndexSnapshot();

    // The CPU and network state; tests replace its pause.
    EngineSamplerState& samplerState() { return samplers_; }

private:
    struct BatteryReading {
        std::optional<BatteryStatus> status;
        Clock::time_point time;
    };

    const platform::Platform& platform_;
    ProcessPass& pass_;
    std::unique_ptr<DiskIOSampler> ownDiskIO_;
    DiskIOSampler& diskIO_;
    const std::function<Clock::time_point()> now_;

    EngineSamplerState samplers_;  // cpuLock, netLock and their state

    std::mutex batteryLock_;
    std::optional<BatteryReading> batteryCache_;  // guarded by batteryLock_

    // Guarded by pass_.reportLock().
    std::optional<Clock::time_point> lastProcessWork_;  // the last pass or release
    bool keptSincePass_ = false;  // a pass ran since the last release
    std::vector<ZQProcessInfo> lastTopCPU_;
    std::vector<ZQProcessInfo> lastTopMEM_;
    std::vector<ZQProcessInfo> lastTopDISK_;
    std::vector<ZQProcessInfo> lastTopNET_;
    std::vector<ZQWatchedAppInfo> lastWatched_;
};

namespace ZQViviviEngine {

// ReportEngine::shared().buildReport.
HealthReport buildReport(bool includeProcesses = true, const QStringList& watchedQueries = {},
                         const QString& filterQuery = QString(), const QHash<int32_t, QString>& appNames = {},
                         const QHash<QString, QString>& bundleNames = {}, const std::vector<AppNetUsage>& netApps = {});

QHash<int32_t, QString> ownerIndexSnapshot();

// What the score is computed from.
HealthInputs healthInputs(const CPUSnapshot& cpu, const MemorySnapshot& mem, const DiskSnapshot& disk);

// "yyyy-MM-dd HH:mm:ss" with ASCII digits in the Gregorian calendar, whatever the user's locale.
QString timestampText(const QDateTime& localTime);

}  // namespace ZQViviviEngine
