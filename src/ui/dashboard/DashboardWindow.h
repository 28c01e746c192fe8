#pragma once
// The main window: the header, the metric cards, the lag-timeline row, the process table and the
// status bar, top to bottom, on the window's background. It shows what it is given (a report, the
// per-app network rates, the status line) and turns every user action into a request signal that
// the view model carries out. A language change rebuilds the content, which then shows the last
// state given again. Ctrl+W hides the window; Ctrl+Q quits.

#include "engine/HealthReport.h"
#include "lag/LagEvent.h"
#include "lag/TimelineBuckets.h"
#include "menubar/MenuBarMetric.h"
#include "metrics/ProcessTableLogic.h"
#include "ui/dashboard/DashboardStatusBar.h"

#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class DashboardHeader;
class LanguageController;
class LocalizedRoot;
class LagTimelineEntryRow;
class MenuBarState;
class MetricsRow;
class ProcessTableSection;

// One build of the window's content in one language.
class DashboardContent : public QWidget {
    Q_OBJECT

public:
    DashboardContent(const MenuBarState& menuBarState, LanguageController& language,
                     const ReportFileActions& fileActions, QWidget* parent = nullptr);

    DashboardHeader* header() const { return header_; }
    MetricsRow* metricsRow() const { return metricsRow_; }
    LagTimelineEntryRow* lagTimelineRow() const { return lagRow_; }
    ProcessTableSection* processTable() const { return table_; }
    DashboardStatusBar* statusBar() const { return statusBar_; }

    static constexpr int blockSpacing = 14;
    static constexpr QMargins blockMargins{20, 16, 20, 14};

private:
    DashboardHeader* header_;
    MetricsRow* metricsRow_;
    LagTimelineEntryRow* lagRow_;
    ProcessTableSection* table_;
    DashboardStatusBar* statusBar_;
};

class DashboardWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize minimumWindowSize{920, 640};
    static constexpr QSize defaultWindowSize{960, 680};

    // `menuBarState` and `language` must outlive the window.
    DashboardWindow(const MenuBarState& menuBarState, LanguageController& language,
                    ReportFileActions fileActions = ReportFileActions::desktop(), QWidget* parent = nullptr);
    // Over the shared language controller.
    explicit DashboardWindow(const MenuBarState& menuBarState, QWidget* parent = nullptr);
    ~DashboardWindow() override;

    // The one main window: made by `create` on the first call, synchronously, and the same window
    // on every later call while it lives.
    static DashboardWindow& ensure(const std::function<DashboardWindow*()>& create);
    static DashboardWindow* existing();

    void setReport(const HealthReport& report, const std::vector<AppNetUsage>& netApps);
    void setStatus(const DashboardStatus& status);
    // The live timeline's minutes (the cards' histories) and the lag events of the last 24 hours.
    void setTimeline(const std::vector<MinuteBucket>& buckets, const std::vector<LagEvent>& events);
    // The process table's sort and search text, and the user's pinned names.
    void setTableState(ProcessSortKey sort, const QString& filter);
    void setPinnedApps(const QStringList& pinned);
    void setAppIcon(const QIcon& icon);
    // What Ctrl+Q runs; quits the application by default.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

    const HealthReport& report() const { return report_; }
    DashboardContent* content() const;

signals:
    void refreshRequested();
    void exportReportRequested();
    void metricToggleRequested(MenuBarMetric metric);
    void styleRequested(MenuBarStyle style);
    // The lag row's request to open the timeline window.
    void openTimelineRequested();
    // The process table's requests.
    void sortRequested(ProcessSortKey sort);
    void filterEdited(const QString& filter);
    void pinRequested(const QString& name);
    void unpinRequested(const QString& query);
    void activateProcessRequested(const ZQProcessInfo& process);
    void revealProcessRequested(const ZQProcessInfo& process);
    void activateWatchedAppRequested(const ZQWatchedAppInfo& app);
    void revealWatchedAppRequested(const ZQWatchedAppInfo& app);
    // A status-bar link the desktop refused.
    void reportLinkFailed(const LocalizedText& message);
    // The window came on screen / went away (hidden, closed or minimised).
    void appeared();
    void disappeared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildContent();
    void applyState(DashboardContent& content);

    const MenuBarState& menuBarState_;
    LanguageController& language_;
    ReportFileActions fileActions_;
    LocalizedRoot* root_ = nullptr;
    HealthReport report_;
    std::vector<AppNetUsage> netApps_;
    std::vector<MinuteBucket> buckets_;
    std::vector<LagEvent> lagEvents_;
    DashboardStatus status_;
    ProcessSortKey sort_ = ProcessSortKey::cpu;
    QString filter_;
    QStringList pinned_;
    QIcon appIcon_;
    std::function<void()> quit_;
};
