#include "viewmodel/ZQViviviViewModel.h"

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Workspace.h"
#include "processes/DiagnosticApplicationLookup.h"
#include "processes/PinnedAppsLogic.h"
#include "report/HtmlReport.h"
#include "viewmodel/QtReportSavePanel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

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

int32_t clampedPid(int64_t pid) {
    return static_cast<int32_t>(std::clamp<int64_t>(pid, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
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
      exportResults_(this),
      reportExportQueue_(std::make_unique<platform::SerialQueue>(reportExportQueueLabel)) {
    energyQA_ = services_.defaults.boolean(energyQAKey).value_or(false);
    const QDateTime now = services_.clock.wallNow();
    timelineSelection_ = restoredTimelineSelection(services_.defaults, now);
    timelineSnapshot_.interval = DateInterval(now.addSecs(-86400), now);
    timelineSnapshot_.resolution = TimelineResolution::minute;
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

ZQViviviViewModel::~ZQViviviViewModel() {
    lagUpdates_.close();
    exportResults_.close();
}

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

void ZQViviviViewModel::applicationWillTerminate() { services_.lagMonitor.flushAndWait(quitFlushLimit); }

void ZQViviviViewModel::shutDown() {
    timer_.reset();
    filterDebounce_.reset();
    lagUpdates_.close();
    exportResults_.close();
    services_.executor.waitForAll();
    reportExportQueue_->stop();
}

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
    const PinnedAppsLogic::Adding adding = PinnedAppsLogic::adding(name, pinnedApps_);
    switch (adding.result) {
    case PinnedAppsLogic::AddResult::added:
        pinnedApps_ = adding.list;
        notify(&ZQViviviViewModel::pinnedAppsChanged);
        persistPinnedApps();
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
    pinnedApps_ = PinnedAppsLogic::removing(name, pinnedApps_);
    notify(&ZQViviviViewModel::pinnedAppsChanged);
    persistPinnedApps();
    refreshPinnedNow();
}

std::vector<ZQWatchedAppInfo> ZQViviviViewModel::visiblePinnedApps() const {
    std::vector<ZQWatchedAppInfo> rows;
    for (const ZQWatchedAppInfo& row : report_.watchedApps) {
        if (PinnedAppsLogic::contains(row.query, pinnedApps_)) rows.push_back(row);
    }
    return rows;
}

ReportRequest ZQViviviViewModel::fullReportRequest() {
    ReportRequest request;
    request.watchedQueries = pinnedApps_;
    request.filterQuery = mainWindowShown_ ? processFilter_ : QString();
    RunningAppsCache::Snapshot apps = services_.runningApps();
    request.appNames = std::move(apps.pids);
    request.bundleNames = std::move(apps.bundles);
    // With the per-app rates, so the process rows keep their network figures.
    request.netApps = netApps_;
    return request;
}

void ZQViviviViewModel::refreshPinnedNow() {
    ReportRequest request = fullReportRequest();
    const uint64_t generation = ++pinnedGeneration_;

    QPointer<ZQViviviViewModel> self(this);
    services_.executor.run<HealthReport>(
        TaskPriority::userInitiated, [build = services_.buildReport, request = std::move(request)] { return build(request); },
        [self, generation](HealthReport report) {
            if (!self) return;
            // Rebuilds finish in any order; one older than what is shown would bring back a pin
            // state the user already changed.
            if (generation <= self->appliedPinnedGeneration_) return;
            self->appliedPinnedGeneration_ = generation;
            report.netApps = self->netApps_;
            report.energyApps = self->energyAppsIfFresh(report.battery);
            self->latestReport_ = report;
            self->popoverSnapshot_->setReport(report);
            self->setReport(report);
        });
}

// App and process actions

LagCulprit ZQViviviViewModel::diagnosticCulprit(const QString& name, int32_t pid) {
    return LagCulprit(name, pid, 1, 0, 0, true);
}

void ZQViviviViewModel::setStatus(bool success, LocalizedText message) {
    isSuccessStatus_ = success;
    statusMessage_ = std::move(message);
    notify(&ZQViviviViewModel::statusChanged);
}

void ZQViviviViewModel::activateDiagnosticApp(const LagCulprit& culprit, const std::vector<int32_t>& processes) {
    platform::Workspace& workspace = services_.workspace;
    const std::vector<LocalizedArg> args{LocalizedArg::text(culprit.displayText())};
    const int32_t self = workspace.currentProcessId();
    const std::optional<platform::RunningApp> app =
        DiagnosticApplicationLookup::find(culprit.name, workspace.runningApplications());
    bool done = false;
    if (app && app->pid == self) {
        emit mainWindowWakeRequested();
        done = true;
    } else if (app) {
        done = workspace.activate(*app);
    }
    // Outside an app unit (a terminal, a session without them) no app answers to the name; the
    // windows of its processes still can.
    if (!done && std::find(processes.begin(), processes.end(), self) != processes.end()) {
        emit mainWindowWakeRequested();
        done = true;
    } else if (!done && !processes.empty()) {
        done = workspace.activateProcesses(processes);
    }
    if (!done) {
        setStatus(false, LocalizedText::key(QStringLiteral("未找到「%@」可切换的应用窗口。"), args));
        return;
    }
    setStatus(true, LocalizedText::key(QStringLiteral("已切换至「%@」。"), args));
}

void ZQViviviViewModel::revealDiagnosticApp(const LagCulprit& culprit) {
    platform::Workspace& workspace = services_.workspace;
    const std::vector<LocalizedArg> args{LocalizedArg::text(culprit.displayText())};
    std::optional<QString> bundle;
    if (const auto app = DiagnosticApplicationLookup::find(culprit.name, workspace.runningApplications())) {
        bundle = app->bundlePath;
    }
    if (!bundle) bundle = workspace.bundlePathForIdentifier(culprit.name);
    // Never joined into a path when it could leave the applications folder.
    if (!bundle && platform::isPlainItemName(culprit.name)) bundle = workspace.applicationsFolderItem(culprit.name);
    if (!bundle || !workspace.revealInFileManager(*bundle)) {
        setStatus(false, LocalizedText::key(QStringLiteral("未能定位「%@」的应用文件。"), args));
        return;
    }
    setStatus(true, LocalizedText::key(QStringLiteral("已在访达中定位「%@」。"), args));
}

void ZQViviviViewModel::activateApp(const LagCulprit& culprit) {
    // The processes the latest pass groups under the culprit's name: its root PID, read when the
    // slowdown happened, may have been reused by another program since.
    std::vector<int32_t> processes;
    for (auto it = latestReport_.ownerIndex.cbegin(); it != latestReport_.ownerIndex.cend(); ++it)
        if (it.value() == culprit.name) processes.push_back(it.key());
    std::sort(processes.begin(), processes.end());
    activateDiagnosticApp(culprit, processes);
}

void ZQViviviViewModel::revealAppInFinder(const LagCulprit& culprit) { revealDiagnosticApp(culprit); }

void ZQViviviViewModel::inspectInDashboard(const LagCulprit& culprit, LagEventCategory category) {
    setProcessFilter(culprit.name);
    setTableSort(category == LagEventCategory::memoryTight ? ProcessSortKey::memory : ProcessSortKey::cpu);
    emit mainWindowWakeRequested();
    setStatus(true, LocalizedText::key(QStringLiteral("已在主窗口定位「%@」。"),
                                       {LocalizedArg::text(culprit.displayText())}));
}

void ZQViviviViewModel::activateProcess(const ZQProcessInfo& process) {
    std::vector<int32_t> processes{clampedPid(process.pid)};
    for (const int64_t member : process.memberPIDs)
        if (member != process.pid) processes.push_back(clampedPid(member));
    activateDiagnosticApp(diagnosticCulprit(process.displayName, clampedPid(process.pid)), processes);
}

void ZQViviviViewModel::revealProcess(const ZQProcessInfo& process) {
    revealDiagnosticApp(diagnosticCulprit(process.displayName, clampedPid(process.pid)));
}

void ZQViviviViewModel::activateWatchedApp(const ZQWatchedAppInfo& app) {
    std::vector<int32_t> processes;
    if (app.isRunning) processes.push_back(app.primaryPID);
    for (const int32_t member : app.familyPIDs)
        if (member != app.primaryPID) processes.push_back(member);
    activateDiagnosticApp(diagnosticCulprit(app.appName, app.primaryPID), processes);
}

void ZQViviviViewModel::revealWatchedApp(const ZQWatchedAppInfo& app) {
    revealDiagnosticApp(diagnosticCulprit(app.appName, app.primaryPID));
}

void ZQViviviViewModel::inspectProcess(const ZQProcessInfo& process) {
    setProcessFilter(process.displayName);
    emit mainWindowWakeRequested();
}

bool ZQViviviViewModel::openLatestReport() {
    return latestReportPath_ && services_.workspace.openUrl(QUrl::fromLocalFile(*latestReportPath_));
}

bool ZQViviviViewModel::revealLatestReport() {
    return latestReportPath_ && services_.workspace.revealInFileManager(*latestReportPath_);
}

// Lag timeline

TimelineRangeSelection ZQViviviViewModel::restoredTimelineSelection(const platform::DefaultsStore& defaults,
                                                                    const QDateTime& now) {
    // A damaged or no longer valid value is ignored and left in place until the next choice.
    if (const std::optional<QVariant> stored = defaults.value(timelineSelectionKey)) {
        if (const auto selection = TimelineRangeSelection::fromJson(stored->toByteArray())) {
            if (selection->interval(now, std::nullopt)) return *selection;
        }
    }
    return TimelineRangeSelection{};
}

void ZQViviviViewModel::refreshTimelineHistoryIfVisible() {
    for (const WindowFacts& window : services_.windows.windows()) {
        if (window.role == WindowRole::timeline && window.visible && !window.minimized) {
            queryTimelineHistory(timelineSelection_, services_.clock.wallNow());
            return;
        }
    }
}

void ZQViviviViewModel::selectTimelineRange(const TimelineRangeSelection& selection) {
    const QDateTime now = services_.clock.wallNow();
    const std::optional<DateInterval> interval = selection.interval(now, timelineSnapshot_.firstRecordedAt);
    if (!interval) return;
    timelineSelection_ = selection;
    services_.defaults.setValue(timelineSelectionKey, selection.toJson());
    TimelineSnapshot placeholder;
    placeholder.interval = *interval;
    placeholder.resolution = TimelineResolutions::forInterval(*interval);
    placeholder.firstRecordedAt = timelineSnapshot_.firstRecordedAt;
    timelineSnapshot_ = std::move(placeholder);
    notify(&ZQViviviViewModel::timelineHistoryChanged);
    queryTimelineHistory(selection, now);
}

void ZQViviviViewModel::showTimelineWindow() {
    // Whatever its title says about 24 hours, the range the user chose last stays.
    emit timelineWindowRequested();
}

void ZQViviviViewModel::queryTimelineHistory(const TimelineRangeSelection& selection, const QDateTime& now) {
    const QUuid requestID = QUuid::createUuid();
    timelineRequestID_ = requestID;
    isTimelineLoading_ = true;
    timelineLoadError_.reset();
    notify(&ZQViviviViewModel::timelineHistoryChanged);
    const MainThreadMailbox mailbox = lagUpdates_;
    QPointer<ZQViviviViewModel> self(this);
    services_.lagMonitor.query(selection, now, [mailbox, self, requestID](TimelineSnapshot snapshot) {
        mailbox.post([self, requestID, snapshot = std::move(snapshot)]() mutable {
            if (self) self->applyTimelineAnswer(requestID, std::move(snapshot));
        });
    });
}

void ZQViviviViewModel::applyTimelineAnswer(const QUuid& requestID, TimelineSnapshot snapshot) {
    // A newer query is running; its own answer ends the loading state.
    if (requestID != timelineRequestID_) return;
    // A history that cannot be saved was still read: only a failed read is a failed load.
    const bool failedEmpty = snapshot.storageError && !snapshot.saveFailure && snapshot.buckets.empty() &&
                             snapshot.events.empty();
    timelineSnapshot_ = std::move(snapshot);
    isTimelineLoading_ = false;
    if (failedEmpty) timelineLoadError_ = LocalizedText::key(QStringLiteral("读取历史记录失败，请重试"));
    notify(&ZQViviviViewModel::timelineHistoryChanged);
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
    if (isTimelineLoading_) {
        setStatus(false, LocalizedText::key(QStringLiteral("历史记录仍在加载，请稍后再导出")));
        return;
    }
    if (timelineLoadError_) {
        setStatus(false, LocalizedText::key(QStringLiteral("历史记录读取失败，无法导出所选时间段")));
        return;
    }
    // A snapshot with a storage error but some data is exported: the report says what is missing.
    presentReportExport(timelineSnapshot_);
}

void ZQViviviViewModel::presentReportExport(std::optional<TimelineSnapshot> timeline) {
    // Everything the file shows is fixed now, before the dialog opens.
    HealthReport report = latestReport_;
    std::vector<LagEvent> events;
    if (timeline) {
        events = timeline->events;
    } else if (pendingTimeline_) {
        events = pendingTimeline_->second;
    } else {
        events = lagEvents_;
    }
    L10n::Runner language = L10n::shared().captureContext();

    ReportSavePanel::Request request;
    request.title = L(QStringLiteral("导出 HTML 报告"));
    request.suggestedFileName = ReportSaving::suggestedFileName(services_.clock.wallNow());
    request.directory = QtReportSavePanel::desktopDirectory();

    QPointer<ZQViviviViewModel> self(this);
    services_.savePanel.run(request, [self, report = std::move(report), events = std::move(events),
                                      timeline = std::move(timeline),
                                      language = std::move(language)](std::optional<QString> path) {
        if (!self || !path || path->isEmpty()) return;
        const QUuid exportID = QUuid::createUuid();
        self->reportExportID_ = exportID;
        self->reportExportQueue_->async([mailbox = self->exportResults_, self, exportID, path = *path, report,
                                         events, timeline, language] {
            HTMLReportSaveResult result;
            language([&] { result = ZQViviviEngine::saveHTMLReport(path, report, events, timeline); });
            mailbox.post([self, exportID, path, result] {
                if (self) self->applyExportResult(exportID, path, result.written, result.message);
            });
        });
    });
}

void ZQViviviViewModel::applyExportResult(const QUuid& exportID, const QString& path, bool written,
                                          LocalizedText message) {
    if (exportID != reportExportID_) {
        // A newer export owns the status line, but a lost file must not pass unseen: the failure
        // shows now and stays beside the newer export's outcome.
        if (!written) {
            droppedExportFailure_ = message;
            setStatus(false, std::move(message));
            emit reportExportFinished();
        }
        return;
    }
    if (droppedExportFailure_) {
        message = LocalizedText::joined({std::move(message), *droppedExportFailure_}, QStringLiteral(" · "));
        droppedExportFailure_.reset();
        isSuccessStatus_ = false;
    } else {
        isSuccessStatus_ = written;
    }
    statusMessage_ = std::move(message);
    latestReportPath_ = written ? std::optional<QString>(path) : std::nullopt;
    notify(&ZQViviviViewModel::statusChanged);
    emit reportExportFinished();
}

void ZQViviviViewModel::waitForReportExports() { reportExportQueue_->waitUntilDrained(); }

void ZQViviviViewModel::setReport(const HealthReport& report) {
    report_ = report;
    notify(&ZQViviviViewModel::reportChanged);
}
