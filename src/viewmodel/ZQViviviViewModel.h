#pragma once
// The single observable state of the user interface. It runs the refresh timer, whose cadence
// follows whether anyone is looking; builds each report off the main thread; publishes it only to
// what is on screen (and always to the menu-bar label); and feeds every sample to the lag monitor.
// Its other jobs are classes of their own behind it: the pinned apps (PinnedApps), the actions on
// apps (AppActions), the timeline window's history (TimelineHistory) and the report export
// (ReportExport); the views see only this class.
// Main thread only. Every assignment to a published field emits the signal of its group (report,
// pins, table state, live timeline, timeline history, status), then changed(): a view binds to the
// groups it shows, so a keystroke in the search does not redraw the cards.

#include "engine/HealthReport.h"
#include "lag/TimelineRange.h"
#include "lag/TimelineSnapshot.h"
#include "localization/LocalizedText.h"
#include "menubar/MenuBarState.h"
#include "menubar/PopoverSnapshot.h"
#include "metrics/ProcessTableLogic.h"
#include "viewmodel/AppActions.h"
#include "viewmodel/MainThreadMailbox.h"
#include "viewmodel/PinnedApps.h"
#include "viewmodel/RefreshPolicy.h"
#include "viewmodel/ReportExport.h"
#include "viewmodel/TimelineHistory.h"
#include "viewmodel/ViewModelServices.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fake {
struct ViewModelTestAccess;
}

class ZQViviviViewModel final : public QObject {
    Q_OBJECT
public:
    // How long quitting waits for the lag history to be saved.
    static constexpr std::chrono::milliseconds quitFlushLimit{2000};
    static inline const QString triggerRefreshNotification = QStringLiteral("ZQCTriggerRefresh");
    static inline const QString triggerExportNotification = QStringLiteral("ZQCTriggerExport");
    // Typing in the process search refreshes once it pauses this long (seconds).
    static constexpr double filterDebounceDelay = 0.3;
    static inline const QString timelineSelectionKey = TimelineHistory::selectionKey;
    static inline const QString energyQAKey = QStringLiteral("VantorixEnergyQA");
    static constexpr double netAppsInterval = 6;  // seconds between the starts of two network samples
    static constexpr int64_t netAppsLimit = 50;

    // Starts the lag monitor and the first report's build off the calling (main) thread; the first
    // refresh and its timer follow that report.
    explicit ZQViviviViewModel(ViewModelServices services, QObject* parent = nullptr);
    ~ZQViviviViewModel() override;
    ZQViviviViewModel(const ZQViviviViewModel&) = delete;
    ZQViviviViewModel& operator=(const ZQViviviViewModel&) = delete;

    // Over liveServices(); created on first use, never destroyed. Needs a QGuiApplication.
    static ZQViviviViewModel& shared();

    // Published.
    const HealthReport& report() const { return report_; }  // what the main window shows
    ProcessSortKey tableSort() const { return tableSort_; }
    void setTableSort(ProcessSortKey sort);
    const QString& processFilter() const { return processFilter_; }
    void setProcessFilter(const QString& filter);  // refreshes once typing pauses
    const QStringList& pinnedApps() const { return pinnedApps_.list(); }
    const std::vector<LagEvent>& lagEvents() const { return lagEvents_; }
    const std::vector<MinuteBucket>& timelineBuckets() const { return timelineBuckets_; }
    const std::vector<AppNetUsage>& netApps() const { return netApps_; }
    const TimelineRangeSelection& timelineSelection() const { return timelineHistory_->selection(); }
    const TimelineSnapshot& timelineSnapshot() const { return timelineHistory_->snapshot(); }
    bool isTimelineLoading() const { return timelineHistory_->isLoading(); }
    const std::optional<LocalizedText>& timelineLoadError() const { return timelineHistory_->loadError(); }
    // The status line under the main window and the lag timeline.
    const LocalizedText& statusMessage() const { return statusMessage_; }
    bool isSuccessStatus() const { return isSuccessStatus_; }
    // The file the newest export wrote; nothing before any export and after a failed one.
    const std::optional<QString>& latestReportPath() const { return reportExport_->latestReportPath(); }

    // Not published: the newest report of any refresh.
    const HealthReport& latestReport() const { return latestReport_; }
    // The label and the popover observe these, not the view model.
    MenuBarState& menuBarState() { return *menuBarState_; }
    PopoverSnapshot& popoverSnapshot() { return *popoverSnapshot_; }

    // Refreshes now, unless a build is already running: the one way in for the views, the menu, the
    // notifications and the timer.
    void refresh();

    // Pinned apps: the main window's process rows, search field and pinned rows.
    void pinApp(const QString& name);
    void unpinApp(const QString& name);
    // The shown report's pinned rows that are still pinned.
    std::vector<ZQWatchedAppInfo> visiblePinnedApps() const;

    // Actions on an app, reported on the status line. Culprit rows of the lag timeline:
    void activateApp(const LagCulprit& culprit);
    void revealInFileManager(const LagCulprit& culprit);
    void inspectInDashboard(const LagCulprit& culprit, LagEventCategory category);
    // Process rows of the main window and the popover, and pinned rows:
    void activateProcess(const ZQProcessInfo& process);
    void revealProcess(const ZQProcessInfo& process);
    void activateWatchedApp(const ZQWatchedAppInfo& app);
    void revealWatchedApp(const ZQWatchedAppInfo& app);
    void inspectProcess(const ZQProcessInfo& process);
    // The status bar's links to the last exported report; false when the desktop did not do it.
    bool openLatestReport();
    bool revealLatestReport();

    // The lag timeline window: each time it comes on screen (with timelineSelection()), and for
    // every range the user picks or retries. A range that yields no interval is ignored.
    void selectTimelineRange(const TimelineRangeSelection& selection);
    // The popover's timeline button and menu item: asks for the timeline window as it is, range
    // included.
    void showTimelineWindow();

    // Report export: the timeline's range when the timeline window is key, else the plain report.
    void exportReport();
    // The timeline window's export: the report with the range it shows.
    void exportTimelineReport();

    void setMenuBarStyle(MenuBarStyle style);
    void toggleMenuBarMetric(MenuBarMetric metric);

    // The popover calls this each time it comes on screen; the main window's controller each time
    // it brings the main window to the front.
    void popoverDidAppear();
    void mainWindowDidAppear();
    // A window was shown, hidden, closed, minimised, restored, covered or uncovered.
    void uiVisibilityChanged();

    // Saves the lag history, waiting at most quitFlushLimit. Runs on the application's
    // aboutToQuit, so a quit by any road (menu, a signal through quit()) saves first.
    void applicationWillTerminate();

    // Quitting, after the event loop has ended: no refresh starts again, the background work in
    // flight finishes (its results go nowhere), and the exports confirmed so far are written until
    // quitExportLimit after the quit began (its aboutToQuit), an export still being written then
    // abandoned (ReportExport::shutDown). The lag monitor's owner stops it after this: that
    // background work feeds it samples.
    void shutDown();
    static constexpr std::chrono::milliseconds quitExportLimit{2000};

signals:
    void reportChanged();        // report(), netApps()
    void pinnedAppsChanged();    // pinnedApps()
    void tableStateChanged();    // tableSort(), processFilter()
    void timelineChanged();      // timelineBuckets(), lagEvents()
    void timelineHistoryChanged();  // timelineSelection(), timelineSnapshot(), loading and its error
    void statusChanged();        // statusMessage(), isSuccessStatus(), latestReportPath()
    void changed();              // after each of the above
    // The main window should come forward (creating it if needed) with the application active.
    void mainWindowWakeRequested();
    // The lag timeline window should come forward.
    void timelineWindowRequested();
    // An export ended (written or not) and its outcome is on the status line.
    void reportExportFinished();
    // An export was refused before its dialog; the reason is on the status line.
    void reportExportRefused();

private:
    // Tests look at the refresh state and reach the jobs behind the view model through it.
    friend struct fake::ViewModelTestAccess;

    struct Activity {
        UIActivityState state = UIActivityState::background;
        bool mainWindowShown = false;
        bool popoverShown = false;
    };
    // Looks at the windows and changes nothing; a refresh records the two shown flags it finds.
    Activity observedActivity() const;
    UIActivityState currentActivity() const { return observedActivity().state; }

    void registerObservers();
    void buildFirstReport();
    // Emits `group`, then changed().
    void notify(void (ZQViviviViewModel::*group)());
    void refreshAsync();
    // Records what the refresh found: whether the main window and the popover count as shown.
    UIActivityState takeActivity();
    // Everything a build with processes needs: pins, filter, per-app rates (the app names are read
    // by the build itself).
    ReportRequest fullReportRequest();
    void scheduleTimer(UIActivityState state);
    void publish(const HealthReport& built);
    void applyToMenuBar(const HealthReport& report);
    void applyTimeline(std::vector<MinuteBucket> buckets, std::vector<LagEvent> events);
    void flushTimeline();
    // Per-app side samples.
    std::optional<std::vector<AppEnergyUse>> energyAppsIfFresh(const std::optional<BatteryStatus>& battery) const;
    void refreshEnergyIfNeeded(const std::optional<BatteryStatus>& battery, const QHash<int32_t, QString>& owners);
    void refreshNetAppsIfNeeded();
    bool energyOnBattery(const std::optional<BatteryStatus>& battery) const;
    // Pins: rebuilds the report with the new list at once.
    void refreshPinnedNow();
    // Actions: the outcome on the status line, the main window woken first when it was this app.
    void applyAction(const AppActions::Outcome& outcome);
    void setStatus(bool success, LocalizedText message);
    void refreshTimelineHistoryIfVisible();
    void presentReportExport(std::optional<TimelineSnapshot> timeline);
    // What a refused export waits for: once it has come, the refusal's line gives way to the status
    // before it, unless a later status took its place.
    enum class ExportWait { firstReport, history };
    void refuseExport(LocalizedText reason, std::optional<ExportWait> wait = std::nullopt);
    void exportWaitOver(ExportWait wait);

    void setReport(const HealthReport& report);

    ViewModelServices services_;
    MainThreadMailbox lagUpdates_;  // the lag monitor's pushes, from its thread to ours

    HealthReport report_;
    HealthReport latestReport_;
    std::unique_ptr<MenuBarState> menuBarState_;
    std::unique_ptr<PopoverSnapshot> popoverSnapshot_;
    ProcessSortKey tableSort_ = ProcessSortKey::cpu;
    QString processFilter_;
    std::unique_ptr<PlannedCall> filterDebounce_;
    std::vector<LagEvent> lagEvents_;
    std::vector<MinuteBucket> timelineBuckets_;
    PinnedApps pinnedApps_;
    AppActions appActions_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::optional<UIActivityState> timerState_;
    bool isRefreshing_ = false;
    bool mainWindowShown_ = false;
    bool popoverShown_ = false;
    MenuBarLabelThrottle labelThrottle_{RefreshCadence::menuBarLabelChangeThreshold,
                                        RefreshCadence::menuBarLabelMinUpdateInterval};
    std::optional<std::pair<std::vector<MinuteBucket>, std::vector<LagEvent>>> pendingTimeline_;
    std::vector<AppNetUsage> netApps_;
    PeriodicGate netAppsGate_{netAppsInterval};
    bool netAppsRunning_ = false;
    std::optional<std::vector<AppEnergyUse>> energyApps_;
    std::optional<RefreshPolicy::TimePoint> energyLastSample_;  // monotonic: a clock set back changes nothing
    bool energyRunning_ = false;
    bool energyQA_ = false;

    std::unique_ptr<TimelineHistory> timelineHistory_;

    LocalizedText statusMessage_ = LocalizedText::key(QStringLiteral("系统状态正常 · 实时监控已就绪"));
    bool isSuccessStatus_ = true;
    uint64_t statusSerial_ = 0;  // counts the statuses set
    struct WaitingRefusal {
        ExportWait wait;
        uint64_t serial;  // the refusal's status
        LocalizedText before;
        bool beforeSuccess;
    };
    std::optional<WaitingRefusal> waitingRefusal_;
    // Last: destroyed first, so every queued write still runs, with its result going nowhere.
    std::unique_ptr<ReportExport> reportExport_;
    std::optional<std::chrono::steady_clock::time_point> quitStarted_;
};
