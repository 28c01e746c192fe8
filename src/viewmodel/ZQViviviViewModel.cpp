#include "viewmodel/ZQViviviViewModel.h"

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "processes/PinnedAppsLogic.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

LagSample lagSampleOf(const HealthReport& report, const QDateTime& now) {
    return LagSample(now, report.cpu.percent, report.mem.pressure, report.mem.swapUsedGB, report.mem.usedPercent);
}

bool showsRates(const std::vector<MenuBarMetric>& metrics) {
    return std::find(metrics.begin(), metrics.end(), MenuBarMetric::network) != metrics.end() ||
           std::find(metrics.begin(), metrics.end(), MenuBarMetric::disk) != metrics.end();
}

}  // namespace

ZQViviviViewModel::ZQViviviViewModel(ViewModelServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), lagUpdates_(this) {
    menuBarState_ = std::make_unique<MenuBarState>(services_.menuBarSelection);
    pinnedApps_ = PinnedAppsLogic::load(services_.defaults.stringList(PinnedAppsLogic::storageKey),
                                        services_.defaults.string(PinnedAppsLogic::legacyKey));

    // The one report built on the main thread: nothing is on screen yet, and the label needs a value.
    // Pinned rows come with the first refresh while the UI is active.
    const HealthReport first = services_.buildReport(ReportRequest{});
    report_ = first;
    latestReport_ = first;
    popoverSnapshot_ = std::make_unique<PopoverSnapshot>(first);
    menuBarState_->update(first);
    persistPinnedApps();

    const MainThreadMailbox mailbox = lagUpdates_;
    QPointer<ZQViviviViewModel> self(this);
    services_.lagMonitor.setOnUpdate(
        [mailbox, self](const std::vector<MinuteBucket>& buckets, const std::vector<LagEvent>& events) {
            mailbox.post([self, buckets, events]() mutable {
                if (self) self->applyTimeline(std::move(buckets), std::move(events));
            });
        });
    services_.lagMonitor.start();

    refreshAsync();
    registerObservers();
}

ZQViviviViewModel::~ZQViviviViewModel() { lagUpdates_.close(); }

void ZQViviviViewModel::registerObservers() {
    QPointer<ZQViviviViewModel> self(this);
    services_.windows.setOnChange([self] {
        if (self) self->uiVisibilityChanged();
    });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &ZQViviviViewModel::applicationWillTerminate);
    }
    for (const QString& name : {L10n::didChangeNotification, triggerRefreshNotification}) {
        services_.notifications.addObserver(
            name,
            [self](const QString&, const void*) {
                if (self) self->refresh();
            },
            this);
    }
}

void ZQViviviViewModel::refresh() { refreshAsync(); }

void ZQViviviViewModel::refreshAsync() {
    const UIActivityState state = currentActivity();
    scheduleTimer(state);
    // Dropped, not queued: the build in flight is applied when it ends and the next tick starts
    // the next one.
    if (isRefreshing_) return;
    isRefreshing_ = true;

    ReportRequest request;
    if (state == UIActivityState::active) {
        request.watchedQueries = pinnedApps_;
        request.filterQuery = mainWindowShown_ ? processFilter_ : QString();
        RunningAppsCache::Snapshot apps = services_.runningApps();
        request.appNames = std::move(apps.pids);
        request.bundleNames = std::move(apps.bundles);
        request.netApps = netApps_;
    } else {
        // Only the system-wide figures; the process lists of the last pass are reused.
        request.includeProcesses = false;
    }

    QPointer<ZQViviviViewModel> self(this);
    services_.executor.run<HealthReport>(
        TaskPriority::utility,
        [build = services_.buildReport, request = std::move(request), lag = &services_.lagMonitor,
         clock = &services_.clock] {
            HealthReport report = build(request);
            lag->ingest(lagSampleOf(report, clock->wallNow()));
            return report;
        },
        [self, state](HealthReport report) {
            if (!self) return;
            // Applied in the state the build was asked for, whatever changed meanwhile.
            if (state == UIActivityState::active) {
                self->publish(report);
            } else {
                self->latestReport_ = std::move(report);
                self->applyToMenuBar(self->latestReport_);
            }
            self->isRefreshing_ = false;
        });
}

void ZQViviviViewModel::scheduleTimer(UIActivityState state) {
    const RefreshCadence::Cadence cadence =
        RefreshCadence::effectiveCadence(state, showsRates(menuBarState_->activeMetrics()));
    // A timer kept keeps its phase; a small interval change is not worth a rebuild.
    if (timerState_ == state && timer_ && std::fabs(timer_->interval() - cadence.interval) <= 0.05) return;
    timerState_ = state;
    timer_.reset();
    QPointer<ZQViviviViewModel> self(this);
    timer_ = services_.scheduler.repeating(cadence.interval, cadence.tolerance, [self] {
        if (self) self->tick();
    });
}

void ZQViviviViewModel::tick() { refreshAsync(); }

void ZQViviviViewModel::publish(const HealthReport& built) {
    flushTimeline();
    HealthReport copy = built;
    copy.netApps = netApps_;
    copy.energyApps = energyAppsIfFresh(copy.battery);
    refreshEnergyIfNeeded(copy.battery, copy.ownerIndex);
    latestReport_ = copy;
    if (mainWindowShown_) {
        setReport(copy);
        refreshNetAppsIfNeeded();
    }
    if (popoverShown_) popoverSnapshot_->setReport(copy);
    applyToMenuBar(copy);
}

void ZQViviviViewModel::applyToMenuBar(const HealthReport& report) {
    // A label of CPU alone changes its text only when the throttle allows it, decided before the
    // label is touched. Labels with other metrics always follow the report.
    if (menuBarState_->activeMetrics() == std::vector<MenuBarMetric>{MenuBarMetric::cpu} &&
        !labelThrottle_.shouldUpdate(report.cpu.percent, services_.clock.monotonicNow())) {
        return;
    }
    menuBarState_->update(report);
}

void ZQViviviViewModel::setMenuBarStyle(MenuBarStyle style) { menuBarState_->setStyle(style, latestReport_); }

void ZQViviviViewModel::toggleMenuBarMetric(MenuBarMetric metric) {
    menuBarState_->toggleMetric(metric, latestReport_);
    // The background cadence depends on whether a rate is shown.
    scheduleTimer(currentActivity());
}

void ZQViviviViewModel::popoverDidAppear() {
    popoverSnapshot_->setReport(latestReport_);
    refresh();
}

void ZQViviviViewModel::setTableSort(ProcessSortKey sort) {
    tableSort_ = sort;
    emit changed();
}

void ZQViviviViewModel::setProcessFilter(const QString& filter) {
    const bool same = filter == processFilter_;
    processFilter_ = filter;
    emit changed();
    if (same) return;
    filterDebounce_.reset();
    QPointer<ZQViviviViewModel> self(this);
    filterDebounce_ = services_.scheduler.singleShot(filterDebounceDelay, [self] {
        if (self) self->refreshAsync();
    });
}

UIActivityState ZQViviviViewModel::currentActivity() {
    bool popoverVisible = false;
    bool otherWindowVisible = false;
    std::optional<WindowFacts> mainWindow;
    for (const WindowFacts& window : services_.windows.windows()) {
        if (window.role == WindowRole::main) {
            if (!mainWindow) mainWindow = window;
            continue;
        }
        // Dialogs of a window and slivers (tooltips, drop-downs) say nothing about the user's focus.
        if (window.sheet || window.height <= 100) continue;
        if (!window.visible || window.minimized || !window.exposed) continue;
        if (window.role == WindowRole::popover) {
            popoverVisible = true;
        } else {
            // The lag timeline, or another window of ours: active, but the main window is not
            // shown for it.
            otherWindowVisible = true;
        }
    }
    const bool mainVisible = mainWindow && mainWindow->visible;
    const bool mainOccluded = mainWindow && !mainWindow->exposed;
    const bool miniaturized = mainWindow && mainWindow->minimized;
    mainWindowShown_ = mainVisible && !mainOccluded && !miniaturized;
    popoverShown_ = popoverVisible;
    return UIActivityPolicy::evaluate(popoverVisible, mainVisible, mainOccluded, miniaturized, otherWindowVisible);
}

void ZQViviviViewModel::uiVisibilityChanged() {
    const UIActivityState state = currentActivity();
    if (timerState_ != state) {
        refreshAsync();
    } else if (state == UIActivityState::active && (mainWindowShown_ || popoverShown_)) {
        refreshAsync();
    }
}

void ZQViviviViewModel::mainWindowDidAppear() {
    mainWindowShown_ = true;
    // A report from before any process pass ran in the active state would show empty tables.
    if (report_.topCPU.empty() && !latestReport_.topCPU.empty()) setReport(latestReport_);
    refreshAsync();
}

void ZQViviviViewModel::applicationWillTerminate() { services_.lagMonitor.flushAndWait(quitFlushLimit); }

void ZQViviviViewModel::persistPinnedApps() {
    services_.defaults.setValue(PinnedAppsLogic::storageKey, pinnedApps_);
    services_.defaults.remove(PinnedAppsLogic::legacyKey);
}

void ZQViviviViewModel::applyTimeline(std::vector<MinuteBucket> buckets, std::vector<LagEvent> events) {
    // Only the newest push is kept; in the background it waits for the next publish.
    pendingTimeline_.emplace(std::move(buckets), std::move(events));
    if (timerState_ == UIActivityState::active) flushTimeline();
}

void ZQViviviViewModel::flushTimeline() {
    if (!pendingTimeline_) return;
    auto [buckets, events] = std::move(*pendingTimeline_);
    pendingTimeline_.reset();
    timelineBuckets_ = std::move(buckets);
    emit changed();
    if (events != lagEvents_) {
        lagEvents_ = std::move(events);
        emit changed();
    }
}

std::optional<std::vector<AppEnergyUse>> ZQViviviViewModel::energyAppsIfFresh(const std::optional<BatteryStatus>&) const {
    // No per-app energy sample is taken yet, so there is nothing fresh to show.
    return std::nullopt;
}

void ZQViviviViewModel::refreshEnergyIfNeeded(const std::optional<BatteryStatus>&, const QHash<int32_t, QString>&) {}

void ZQViviviViewModel::refreshNetAppsIfNeeded() {}

void ZQViviviViewModel::setReport(const HealthReport& report) {
    report_ = report;
    emit changed();
}
