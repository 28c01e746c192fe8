#include "engine/ReportEngine.h"
#include "menubar/MenuBarMetricsSelection.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/LinuxWorkspace.h"
#include "processes/NetworkAppSampler.h"
#include "viewmodel/LagMonitorAdapter.h"
#include "viewmodel/QtReportSavePanel.h"
#include "viewmodel/QtScheduling.h"
#include "viewmodel/QtWindowInspector.h"
#include "viewmodel/ViewModelServices.h"
#include "viewmodel/ZQViviviViewModel.h"

#include <QCoreApplication>

namespace {

ThreadPoolExecutor* liveExecutor = nullptr;

// Runs as the application object goes away, before the engine's statics are destroyed: a report
// still being built must not outlive them, nor the lag sample it handed to the monitor's queue,
// whose handling reads Qt's time zones (gone once the process exits).
void waitForBackgroundWork() {
    if (!liveExecutor) return;
    liveExecutor->waitForDone(5000);
    LagMonitor::shared().waitUntilIdle();
}

}  // namespace

ViewModelServices liveServices() {
    // Created once and never destroyed: background work may still use them while the process ends.
    static SystemClock* clock = new SystemClock;
    static QtScheduler* scheduler = new QtScheduler;
    static ThreadPoolExecutor* executor = [] {
        liveExecutor = new ThreadPoolExecutor;
        qAddPostRoutine(waitForBackgroundWork);
        return liveExecutor;
    }();
    static QtWindowInspector* windows = new QtWindowInspector;
    static QtReportSavePanel* savePanel = new QtReportSavePanel;
    static LagMonitorAdapter* lag = new LagMonitorAdapter(LagMonitor::shared());

    ReportBuilder build = [](const ReportRequest& r) {
        return ZQViviviEngine::buildReport(r.includeProcesses, r.watchedQueries, r.filterQuery, r.appNames,
                                           r.bundleNames, r.netApps);
    };
    RunningAppsSource apps = [] { return RunningAppsCache::shared().snapshot(); };
    return ViewModelServices{std::move(build),
                             std::move(apps),
                             *lag,
                             *clock,
                             *scheduler,
                             *executor,
                             *windows,
                             platform::DefaultsStore::standard(),
                             MenuBarMetricsSelection::shared(),
                             platform::NotificationCenter::shared(),
                             [](int64_t limit, const QHash<int32_t, QString>& owners) {
                                 return NetworkAppSampler::sample(limit, owners);
                             },
                             [](const QHash<int32_t, QString>& owners, int64_t limit) {
                                 return EnergySampler::sample(owners, limit);
                             },
                             platform::liveWorkspace(),
                             *savePanel};
}

ZQViviviViewModel& ZQViviviViewModel::shared() {
    static ZQViviviViewModel* instance = new ZQViviviViewModel(liveServices());
    return *instance;
}
