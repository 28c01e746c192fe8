#include "engine/ReportEngine.h"
#include "menubar/MenuBarMetricsSelection.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "viewmodel/LagMonitorAdapter.h"
#include "viewmodel/QtScheduling.h"
#include "viewmodel/QtWindowInspector.h"
#include "viewmodel/ViewModelServices.h"
#include "viewmodel/ZQViviviViewModel.h"

ViewModelServices liveServices() {
    // Created once and never destroyed: background work may still use them while the process ends.
    static SystemClock* clock = new SystemClock;
    static QtScheduler* scheduler = new QtScheduler;
    static ThreadPoolExecutor* executor = new ThreadPoolExecutor;
    static QtWindowInspector* windows = new QtWindowInspector;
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
                             platform::NotificationCenter::shared()};
}

ZQViviviViewModel& ZQViviviViewModel::shared() {
    static ZQViviviViewModel* instance = new ZQViviviViewModel(liveServices());
    return *instance;
}
