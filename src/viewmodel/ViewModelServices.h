#pragma once
// Everything the view model reaches outside itself, behind small interfaces: the report builder,
// the lag monitor, the clocks, timers, background work, the application's windows, the running
// apps, the user defaults and the notification centre. The app wires the real ones (liveServices);
// tests hand in the fakes of viewmodel/fake/.

#include "engine/HealthReport.h"
#include "processes/AppNetUsage.h"
#include "processes/EnergyImpact.h"
#include "processes/RunningAppsCache.h"
#include "viewmodel/LagMonitoring.h"
#include "viewmodel/ReportSavePanel.h"
#include "viewmodel/Scheduling.h"
#include "viewmodel/WindowInspector.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MenuBarMetricsSelection;

namespace platform {
class DefaultsStore;
class NotificationCenter;
class Workspace;
}  // namespace platform

// The arguments of one report build, taken by value on the main thread.
struct ReportRequest {
    bool includeProcesses = true;
    QStringList watchedQueries;
    QString filterQuery;
    QHash<int32_t, QString> appNames;
    QHash<QString, QString> bundleNames;
    std::vector<AppNetUsage> netApps;
};

// Builds one report; called on a background thread, several may run at once.
using ReportBuilder = std::function<HealthReport(const ReportRequest&)>;
// The running apps by PID and by bundle path; called on a background thread, by the build that
// names processes after them (reading them grows with the machine's processes).
using RunningAppsSource = std::function<RunningAppsCache::Snapshot()>;
// The slow per-app samples (seconds each); called on a background thread. Nothing on failure.
using NetAppsSampler =
    std::function<std::optional<std::vector<AppNetUsage>>(int64_t limit, const QHash<int32_t, QString>& owners)>;
using EnergyAppsSampler =
    std::function<std::optional<std::vector<AppEnergyUse>>(const QHash<int32_t, QString>& owners, int64_t limit)>;

// Lifetimes: every reference must outlive the view model.
struct ViewModelServices {
    ReportBuilder buildReport;
    RunningAppsSource runningApps;
    LagMonitoring& lagMonitor;
    ViewModelClock& clock;
    Scheduler& scheduler;
    BackgroundExecutor& executor;
    WindowInspector& windows;
    platform::DefaultsStore& defaults;
    MenuBarMetricsSelection& menuBarSelection;  // over the same defaults
    platform::NotificationCenter& notifications;
    NetAppsSampler sampleNetApps;
    EnergyAppsSampler sampleEnergy;
    platform::Workspace& workspace;
    ReportSavePanel& savePanel;
};

// The live machine, real timers, the thread pool and the application's real windows; created on
// first use. Needs a QGuiApplication.
ViewModelServices liveServices();
