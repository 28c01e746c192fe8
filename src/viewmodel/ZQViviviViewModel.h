#pragma once
// The single observable state of the user interface. It runs the refresh timer, whose cadence
// follows whether anyone is looking; builds each report off the main thread; publishes it only to
// what is on screen (and always to the menu-bar label); and feeds every sample to the lag monitor.
// Main thread only. Every assignment to a published field emits changed().

#include "engine/HealthReport.h"
#include "menubar/MenuBarState.h"
#include "menubar/PopoverSnapshot.h"
#include "metrics/ProcessTableLogic.h"
#include "viewmodel/MainThreadMailbox.h"
#include "viewmodel/RefreshPolicy.h"
#include "viewmodel/ViewModelServices.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ZQViviviViewModel final : public QObject {
    Q_OBJECT
public:
    // How long quitting waits for the lag history to be saved.
    static constexpr std::chrono::milliseconds quitFlushLimit{2000};
    static inline const QString triggerRefreshNotification = QStringLiteral("ZQCTriggerRefresh");
    static inline const QString triggerExportNotification = QStringLiteral("ZQCTriggerExport");
    // Typing in the process search refreshes once it pauses this long (seconds).
    static constexpr double filterDebounceDelay = 0.3;

    // Builds the first report on the calling (main) thread, starts the lag monitor and the timer.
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
    const QStringList& pinnedApps() const { return pinnedApps_; }
    const std::vector<LagEvent>& lagEvents() const { return lagEvents_; }
    const std::vector<MinuteBucket>& timelineBuckets() const { return timelineBuckets_; }
    const std::vector<AppNetUsage>& netApps() const { return netApps_; }

    // Not published: the newest report of any refresh.
    const HealthReport& latestReport() const { return latestReport_; }
    // The label and the popover observe these, not the view model.
    MenuBarState& menuBarState() { return *menuBarState_; }
    PopoverSnapshot& popoverSnapshot() { return *popoverSnapshot_; }

    // Refreshes now, unless a build is already running.
    void refresh();

    void setMenuBarStyle(MenuBarStyle style);
    void toggleMenuBarMetric(MenuBarMetric metric);

    // The popover calls this each time it comes on screen; the main window's controller each time
    // it brings the main window to the front.
    void popoverDidAppear();
    void mainWindowDidAppear();
    // A window was shown, hidden, closed, minimised, restored, covered or uncovered.
    void uiVisibilityChanged();
    // Looks at the windows; also records whether the main window and the popover count as shown.
    UIActivityState currentActivity();

    // Saves the lag history, waiting at most quitFlushLimit. Runs on the application's
    // aboutToQuit, so a quit by any road (menu, SIGTERM through quit()) saves first.
    void applicationWillTerminate();

    // The state the refresh timer runs for; none before the first timer.
    std::optional<UIActivityState> timerState() const { return timerState_; }
    bool isRefreshing() const { return isRefreshing_; }
    bool mainWindowShown() const { return mainWindowShown_; }
    bool popoverShown() const { return popoverShown_; }

signals:
    void changed();

private:
    void registerObservers();
    void refreshAsync();
    void scheduleTimer(UIActivityState state);
    void tick();
    void publish(const HealthReport& built);
    void applyToMenuBar(const HealthReport& report);
    void persistPinnedApps();
    void applyTimeline(std::vector<MinuteBucket> buckets, std::vector<LagEvent> events);
    void flushTimeline();
    // Per-app side samples.
    std::optional<std::vector<AppEnergyUse>> energyAppsIfFresh(const std::optional<BatteryStatus>& battery) const;
    void refreshEnergyIfNeeded(const std::optional<BatteryStatus>& battery, const QHash<int32_t, QString>& owners);
    void refreshNetAppsIfNeeded();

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
    QStringList pinnedApps_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::optional<UIActivityState> timerState_;
    bool isRefreshing_ = false;
    bool mainWindowShown_ = false;
    bool popoverShown_ = false;
    MenuBarLabelThrottle labelThrottle_{RefreshCadence::menuBarLabelChangeThreshold,
                                        RefreshCadence::menuBarLabelMinUpdateInterval};
    std::optional<std::pair<std::vector<MinuteBucket>, std::vector<LagEvent>>> pendingTimeline_;
    std::vector<AppNetUsage> netApps_;
};
