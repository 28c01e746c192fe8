#include "viewmodel/ZQViviviViewModel.h"

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

LagSample lagSampleOf(const HealthReport& report, const QDateTime& now) {
    return LagSample(now, report.cpu.percent, report.mem.pressure, report.mem.swapUsedGB, report.mem.usedPercent);
}

// The shared energy gate works on dates; monotonic instants stand in for them, so a wall clock set
// back neither keeps an old list fresh nor starts a sample early.
QDateTime asDate(RefreshPolicy::TimePoint t) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(), QTimeZone::utc());
}

// A build with processes names them after the running apps, read where it runs: reading them grows
// with the machine's processes.
void withRunningApps(ReportRequest& request, const RunningAppsSource& apps) {
    if (!request.includeProcesses || !apps) return;
    RunningAppsCache::Snapshot running = apps();
    request.appNames = std::move(running.pids);
    request.bundleNames = std::move(running.bundles);
}

bool showsRates(const std::vector<MenuBarMetric>& metrics) {
    return std::find(metrics.begin(), metrics.end(), MenuBarMetric::network) != metrics.end() ||
           std::find(metrics.begin(), metrics.end(), MenuBarMetric::disk) != metrics.end();
}

}  // namespace

ZQViviviViewModel::ZQViviviViewModel(ViewModelServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      lagUpdates_(this),
      pinnedApps_(services_.defaults),
      appActions_(services_.workspace),
      timelineHistory_(std::make_unique<TimelineHistory>(services_.lagMonitor, services_.defaults,
                                                         services_.clock.wallNow())),
      reportExport_(std::make_unique<ReportExport>(services_.savePanel, services_.workspace,
                                                   [this](bool success, LocalizedText message) {
                                                       setStatus(success, std::move(message));
                                                       emit reportExportFinished();
                                                   })) {
    energyQA_ = services_.defaults.boolean(energyQAKey).value_or(false);
    menuBarState_ = std::make_unique<MenuBarState>(services_.menuBarSelection);
    connect(timelineHistory_.get(), &TimelineHistory::changed, this, [this] {
        notify(&ZQViviviViewModel::timelineHistoryChanged);
        if (!timelineHistory_->isLoading()) exportWaitOver(ExportWait::history);
    });

    // Until the first report comes, the screens show that none has.
    report_.pending = true;
    latestReport_.pending = true;
    popoverSnapshot_ = std::make_unique<PopoverSnapshot>(report_);
    menuBarState_->showPending();

    const MainThreadMailbox mailbox = lagUpdates_;
    QPointer<ZQViviviViewModel> self(this);
    services_.lagMonitor.setOnUpdate(
        [mailbox, self](const std::vector<MinuteBucket>& buckets, const std::vector<LagEvent>& events) {
            mailbox.post([self, buckets, events]() mutable {
                if (self) self->applyTimeline(std::move(buckets), std::move(events));
            });
        });
    services_.lagMonitor.start();

    buildFirstReport();
    registerObservers();
}

void ZQViviviViewModel::buildFirstReport() {
    // Off the main thread like every other: over thousands of processes it takes seconds, and the
    // tray, the windows and a quit go on meanwhile. Built with every argument at its default (pinned
    // rows come with the first refresh while a window shows), it reaches every screen; the first
    // refresh follows it.
    isRefreshing_ = true;
    QPointer<ZQViviviViewModel> self(this);
    services_.executor.run<HealthReport>(
        TaskPriority::userInitiated, [build = services_.buildReport] { return build(ReportRequest{}); },
        [self](HealthReport first) {
            if (!self) return;
            self->report_ = first;
            self->latestReport_ = first;
            self->popoverSnapshot_->setReport(first);
            self->menuBarState_->update(first);
            self->isRefreshing_ = false;
            self->notify(&ZQViviviViewModel::reportChanged);
            self->exportWaitOver(ExportWait::firstReport);
            self->refreshAsync();
        });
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
    services_.notifications.addObserver(
        triggerExportNotification,
        [self](const QString&, const void*) {
            if (self) self->exportReport();
        },
        this);
}

void ZQViviviViewModel::notify(void (ZQViviviViewModel::*group)()) {
    emit(this->*group)();
    emit changed();
}

void ZQViviviViewModel::refresh() { refreshAsync(); }

void ZQViviviViewModel::refreshAsync() {
    const UIActivityState state = takeActivity();
    scheduleTimer(state);
    // Dropped, not queued: the build in flight is applied when it ends and the next tick starts
    // the next one.
    if (isRefreshing_) return;
    isRefreshing_ = true;

    ReportRequest request;
    if (state == UIActivityState::active) {
        request = fullReportRequest();
    } else {
        // Only the system-wide figures; the process lists of the last pass are reused.
        request.includeProcesses = false;
    }

    QPointer<ZQViviviViewModel> self(this);
    services_.executor.run<HealthReport>(
        TaskPriority::utility,
        [build = services_.buildReport, apps = services_.runningApps, request = std::move(request),
         lag = &services_.lagMonitor, clock = &services_.clock]() mutable {
            withRunningApps(request, apps);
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
        if (self) self->refresh();
    });
}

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
    notify(&ZQViviviViewModel::tableStateChanged);
}

void ZQViviviViewModel::setProcessFilter(const QString& filter) {
    const bool same = filter == processFilter_;
    processFilter_ = filter;
    notify(&ZQViviviViewModel::tableStateChanged);
    if (same) return;
    filterDebounce_.reset();
    QPointer<ZQViviviViewModel> self(this);
    filterDebounce_ = services_.scheduler.singleShot(filterDebounceDelay, [self] {
        if (self) self->refresh();
    });
}

UIActivityState ZQViviviViewModel::takeActivity() {
    const Activity activity = observedActivity();
    mainWindowShown_ = activity.mainWindowShown;
    popoverShown_ = activity.popoverShown;
    return activity.state;
}

ZQViviviViewModel::Activity ZQViviviViewModel::observedActivity() const {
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
    Activity activity;
    activity.mainWindowShown = mainVisible && !mainOccluded && !miniaturized;
    activity.popoverShown = popoverVisible;
    activity.state =
        UIActivityPolicy::evaluate(popoverVisible, mainVisible, mainOccluded, miniaturized, otherWindowVisible);
    return activity;
}

void ZQViviviViewModel::uiVisibilityChanged() {
    const UIActivityState state = takeActivity();
    if (timerState_ != state) {
        refresh();
    } else if (state == UIActivityState::active && (mainWindowShown_ || popoverShown_)) {
        refresh();
    }
}

void ZQViviviViewModel::mainWindowDidAppear() {
    mainWindowShown_ = true;
    // A report from before any process pass ran in the active state would show empty tables.
    if (report_.topCPU.empty() && !latestReport_.topCPU.empty()) setReport(latestReport_);
    refresh();
}

void ZQViviviViewModel::applicationWillTerminate() {
    quitStarted_ = std::chrono::steady_clock::now();  // exports in flight go on writing meanwhile
    services_.lagMonitor.flushAndWait(quitFlushLimit);
}

void ZQViviviViewModel::shutDown() {
    timer_.reset();
    filterDebounce_.reset();
    lagUpdates_.close();
    timelineHistory_->close();
    services_.executor.waitForAll();
    reportExport_->shutDown(quitStarted_.value_or(std::chrono::steady_clock::now()) + quitExportLimit);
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
    // Equal events are not assigned again; one signal for the whole push.
    if (events != lagEvents_) lagEvents_ = std::move(events);
    notify(&ZQViviviViewModel::timelineChanged);
    refreshTimelineHistoryIfVisible();
}

// Kept results are shown on battery or with the switch; a sample starts only with a battery reading.
bool ZQViviviViewModel::energyOnBattery(const std::optional<BatteryStatus>& battery) const {
    return battery && (battery->state == ChargingState::onBattery || energyQA_);
}

std::optional<std::vector<AppEnergyUse>> ZQViviviViewModel::energyAppsIfFresh(
    const std::optional<BatteryStatus>& battery) const {
    const bool show = (battery && battery->state == ChargingState::onBattery) || energyQA_;
    if (!show || !energyLastSample_) return std::nullopt;
    const double age =
        std::chrono::duration<double>(services_.clock.monotonicNow() - *energyLastSample_).count();
    if (age < 3 * EnergyImpact::sampleInterval) return energyApps_;
    return std::nullopt;
}

void ZQViviviViewModel::refreshEnergyIfNeeded(const std::optional<BatteryStatus>& battery,
                                              const QHash<int32_t, QString>& owners) {
    const bool onBattery = energyOnBattery(battery);
    if (energyRunning_ || !services_.sampleEnergy) return;
    const bool uiVisible = mainWindowShown_ || popoverShown_;
    const RefreshPolicy::TimePoint now = services_.clock.monotonicNow();
    const std::optional<QDateTime> last =
        energyLastSample_ ? std::optional<QDateTime>(asDate(*energyLastSample_)) : std::nullopt;
    if (!EnergyImpact::shouldSample(onBattery, uiVisible, last, asDate(now), EnergyImpact::sampleInterval)) return;
    energyRunning_ = true;
    energyLastSample_ = now;
    QPointer<ZQViviviViewModel> self(this);
    services_.executor.run<std::optional<std::vector<AppEnergyUse>>>(
        TaskPriority::utility,
        [sample = services_.sampleEnergy, owners] { return sample(owners, EnergySampler::defaultLimit); },
        [self](std::optional<std::vector<AppEnergyUse>> result) {
            if (!self) return;
            self->energyRunning_ = false;
            // A failed sample replaces the list: the battery views fall back to the estimate.
            self->energyApps_ = std::move(result);
        });
}

void ZQViviviViewModel::refreshNetAppsIfNeeded() {
    if (!mainWindowShown_ || netAppsRunning_ || !services_.sampleNetApps) return;
    if (!netAppsGate_.shouldPass(services_.clock.monotonicNow())) return;
    netAppsRunning_ = true;
    QPointer<ZQViviviViewModel> self(this);
    services_.executor.run<std::optional<std::vector<AppNetUsage>>>(
        TaskPriority::utility,
        [sample = services_.sampleNetApps, owners = latestReport_.ownerIndex] { return sample(netAppsLimit, owners); },
        [self](std::optional<std::vector<AppNetUsage>> result) {
            if (!self) return;
            self->netAppsRunning_ = false;
            // A failed sample keeps the last list.
            if (result && *result != self->netApps_) {
                self->netApps_ = std::move(*result);
                self->notify(&ZQViviviViewModel::reportChanged);
            }
        });
}

// Pinned apps

void ZQViviviViewModel::pinApp(const QString& name) {
    switch (pinnedApps_.pin(name)) {
    case PinnedAppsLogic::AddResult::added:
        notify(&ZQViviviViewModel::pinnedAppsChanged);
        refreshPinnedNow();
        break;
    case PinnedAppsLogic::AddResult::full:
        setStatus(false, LocalizedText::key(QStringLiteral("最多可关注 %@ 个应用，请先解除一个"),
                                            {LocalizedArg::integer(PinnedAppsLogic::maxPinned)}));
        break;
    case PinnedAppsLogic::AddResult::alreadyPinned:
    case PinnedAppsLogic::AddResult::empty:
        break;
    }
}

void ZQViviviViewModel::unpinApp(const QString& name) {
    pinnedApps_.unpin(name);
    notify(&ZQViviviViewModel::pinnedAppsChanged);
    refreshPinnedNow();
}

std::vector<ZQWatchedAppInfo> ZQViviviViewModel::visiblePinnedApps() const { return pinnedApps_.visibleRows(report_); }

ReportRequest ZQViviviViewModel::fullReportRequest() {
    ReportRequest request;
    request.watchedQueries = pinnedApps_.list();
    request.filterQuery = mainWindowShown_ ? processFilter_ : QString();
    // The app names come with the build (withRunningApps), off this thread.
    // With the per-app rates, so the process rows keep their network figures.
    request.netApps = netApps_;
    return request;
}

void ZQViviviViewModel::refreshPinnedNow() {
    ReportRequest request = fullReportRequest();
    const uint64_t generation = pinnedApps_.startRebuild();

    QPointer<ZQViviviViewModel> self(this);
    services_.executor.run<HealthReport>(
        TaskPriority::userInitiated,
        [build = services_.buildReport, apps = services_.runningApps, request = std::move(request)]() mutable {
            withRunningApps(request, apps);
            return build(request);
        },
        [self, generation](HealthReport report) {
            if (!self) return;
            if (!self->pinnedApps_.takeRebuild(generation)) return;
            report.netApps = self->netApps_;
            report.energyApps = self->energyAppsIfFresh(report.battery);
            self->latestReport_ = report;
            self->popoverSnapshot_->setReport(report);
            self->setReport(report);
        });
}

// App and process actions

void ZQViviviViewModel::setStatus(bool success, LocalizedText message) {
    ++statusSerial_;
    isSuccessStatus_ = success;
    statusMessage_ = std::move(message);
    notify(&ZQViviviViewModel::statusChanged);
}

void ZQViviviViewModel::applyAction(const AppActions::Outcome& outcome) {
    if (outcome.wakeMainWindow) emit mainWindowWakeRequested();
    setStatus(outcome.success, outcome.message);
}

void ZQViviviViewModel::activateApp(const LagCulprit& culprit) {
    applyAction(appActions_.activateApp(culprit, latestReport_.ownerIndex));
}

void ZQViviviViewModel::revealInFileManager(const LagCulprit& culprit) { applyAction(appActions_.revealApp(culprit)); }

void ZQViviviViewModel::inspectInDashboard(const LagCulprit& culprit, LagEventCategory category) {
    setProcessFilter(culprit.name);
    setTableSort(category == LagEventCategory::memoryTight ? ProcessSortKey::memory : ProcessSortKey::cpu);
    emit mainWindowWakeRequested();
    setStatus(true, LocalizedText::key(QStringLiteral("已在主窗口定位「%@」。"),
                                       {LocalizedArg::text(culprit.displayText())}));
}

void ZQViviviViewModel::activateProcess(const ZQProcessInfo& process) {
    applyAction(appActions_.activateProcess(process));
}

void ZQViviviViewModel::revealProcess(const ZQProcessInfo& process) { applyAction(appActions_.revealProcess(process)); }

void ZQViviviViewModel::activateWatchedApp(const ZQWatchedAppInfo& app) {
    applyAction(appActions_.activateWatchedApp(app));
}

void ZQViviviViewModel::revealWatchedApp(const ZQWatchedAppInfo& app) { applyAction(appActions_.revealWatchedApp(app)); }

void ZQViviviViewModel::inspectProcess(const ZQProcessInfo& process) {
    setProcessFilter(process.displayName);
    emit mainWindowWakeRequested();
}

bool ZQViviviViewModel::openLatestReport() { return reportExport_->openLatestReport(); }

bool ZQViviviViewModel::revealLatestReport() { return reportExport_->revealLatestReport(); }

// Lag timeline

void ZQViviviViewModel::refreshTimelineHistoryIfVisible() {
    for (const WindowFacts& window : services_.windows.windows()) {
        if (window.role == WindowRole::timeline && window.visible && !window.minimized) {
            timelineHistory_->requery(services_.clock.wallNow());
            return;
        }
    }
}

void ZQViviviViewModel::selectTimelineRange(const TimelineRangeSelection& selection) {
    timelineHistory_->select(selection, services_.clock.wallNow());
}

void ZQViviviViewModel::showTimelineWindow() {
    // Whatever its title says about 24 hours, the range the user chose last stays.
    emit timelineWindowRequested();
}

// Report export

void ZQViviviViewModel::exportReport() {
    const std::optional<WindowFacts> key = services_.windows.keyWindow();
    if (key && key->role == WindowRole::timeline) {
        exportTimelineReport();
        return;
    }
    presentReportExport(std::nullopt);
}

void ZQViviviViewModel::exportTimelineReport() {
    // Without the range the user is looking at, a report would quietly leave it out: say why instead.
    if (timelineHistory_->isLoading()) {
        refuseExport(LocalizedText::key(QStringLiteral("历史记录仍在加载，请稍后再导出")), ExportWait::history);
        return;
    }
    if (timelineHistory_->loadError()) {
        refuseExport(LocalizedText::key(QStringLiteral("历史记录读取失败，无法导出所选时间段")));
        return;
    }
    // A snapshot with a storage error but some data is exported: the report says what is missing.
    presentReportExport(timelineHistory_->snapshot());
}

void ZQViviviViewModel::presentReportExport(std::optional<TimelineSnapshot> timeline) {
    // Before the first reading, the file would print zeros as this machine's state.
    if (latestReport_.pending) {
        refuseExport(LocalizedText::key(QStringLiteral("本机状态仍在读取，请稍后再导出")), ExportWait::firstReport);
        return;
    }
    // Everything the file shows is fixed now, before the dialog opens.
    ReportExport::Contents contents;
    contents.report = latestReport_;
    if (timeline) {
        contents.events = timeline->events;
    } else if (pendingTimeline_) {
        contents.events = pendingTimeline_->second;
    } else {
        contents.events = lagEvents_;
    }
    contents.timeline = std::move(timeline);
    reportExport_->start(std::move(contents), services_.clock.wallNow());
}

void ZQViviviViewModel::refuseExport(LocalizedText reason, std::optional<ExportWait> wait) {
    // One refusal after another: the status before the first is the one to come back.
    const bool afterWaiting = waitingRefusal_ && waitingRefusal_->serial == statusSerial_;
    LocalizedText before = afterWaiting ? waitingRefusal_->before : statusMessage_;
    const bool beforeSuccess = afterWaiting ? waitingRefusal_->beforeSuccess : isSuccessStatus_;
    setStatus(false, std::move(reason));
    waitingRefusal_.reset();
    if (wait) waitingRefusal_ = WaitingRefusal{*wait, statusSerial_, std::move(before), beforeSuccess};
    // Asked from the popover or the tray's menu, the status line may be on no screen.
    emit reportExportRefused();
}

void ZQViviviViewModel::exportWaitOver(ExportWait wait) {
    if (!waitingRefusal_ || waitingRefusal_->wait != wait) return;
    WaitingRefusal refusal = std::move(*waitingRefusal_);
    waitingRefusal_.reset();
    // "Still being read" beside what has been read would be untrue; a later status is the user's.
    if (refusal.serial == statusSerial_) setStatus(refusal.beforeSuccess, std::move(refusal.before));
}

void ZQViviviViewModel::setReport(const HealthReport& report) {
    report_ = report;
    notify(&ZQViviviViewModel::reportChanged);
}
