#pragma once
// The panel that opens from the menu-bar label: a fixed-width column of top bar, quick controls
// for the label, health block, metric lines, the most active apps and a footer. It shows what the
// popover snapshot and the label state publish and updates its widgets in place, so an open panel
// neither flickers nor loses the pointer's hover. Every action is a request (a signal) that the
// view model or the shell carries out; the panel changes only the app list's order itself.

#include "menubar/MenuBarMetric.h"
#include "metrics/SampleRecords.h"
#include "ui/common/KeyedRowList.h"
#include "ui/popover/PopoverSettingsMenu.h"

#include <QIcon>
#include <QWidget>
#include <vector>

class AppListEmptyStateView;
class IconButton;
class LanguageController;
class MenuBarState;
class PopoverProcessRow;
class PopoverSnapshot;
class QAbstractButton;
class QMenu;
class SegmentedPicker;

namespace popover_detail {
class StatusBlockView;
class MetricRowsView;
}  // namespace popover_detail

class MenuBarPopoverView : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 340;

    // `snap`, `menuBarState` and `language` must outlive the view.
    MenuBarPopoverView(PopoverSnapshot& snap, MenuBarState& menuBarState, LanguageController& language,
                       QWidget* parent = nullptr);
    // Over the shared language controller.
    MenuBarPopoverView(PopoverSnapshot& snap, MenuBarState& menuBarState, QWidget* parent = nullptr);

    // The application's icon before the title; a null icon shows none, and the title starts the row.
    void setAppIcon(const QIcon& icon);

    // The settings menu, as the settings button opens it: its commands emit this view's requests
    // while the view lives (a language change replaces it).
    void fillSettingsMenu(QMenu& menu);
    PopoverSettingsMenu::Commands settingsCommands();
    // Opens the settings menu at the pointer; it belongs to no widget and deletes itself on closing.
    void showSettingsMenu();
    // A row's menu for `process` as it was when the menu opened: bring it to the front, inspect it.
    // Rows leave the list with any report, so the view, not the row, carries out the choice.
    void showProcessMenu(const ZQProcessInfo& process, const QPoint& globalPos);

    // What tests and the shell look at.
    std::vector<PopoverProcessRow*> processRows() const;
    AppListEmptyStateView* emptyState() const { return emptyState_; }
    class TextLabel* updateTimeLabel() const { return updateTime_; }
    QAbstractButton* chip(MenuBarMetric metric) const;
    SegmentedPicker* stylePicker() const { return stylePicker_; }
    SegmentedPicker* sortPicker() const { return sortPicker_; }
    IconButton* topBarButton(const QString& symbol) const;

signals:
    void refreshRequested();
    void openMainWindowRequested();
    void openTimelineRequested();
    void exportReportRequested();
    void metricToggleRequested(MenuBarMetric metric);
    void styleRequested(MenuBarStyle style);
    void activateProcessRequested(const ZQProcessInfo& process);
    void inspectProcessRequested(const ZQProcessInfo& process);
    // Each time the panel comes on screen: the view model hands it the newest report and refreshes.
    void appeared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildTopBar();
    QWidget* buildQuickControls();
    QWidget* buildFooter();
    QWidget* buildAppList();

    void reportChanged();
    void quickControlsChanged();
    void appListChanged();
    void fitHeight();

    PopoverSnapshot& snap_;
    MenuBarState& menuBarState_;
    LanguageController& language_;

    QWidget* appIcon_ = nullptr;
    std::vector<IconButton*> topBarButtons_;
    std::vector<std::pair<MenuBarMetric, QAbstractButton*>> chips_;
    SegmentedPicker* stylePicker_ = nullptr;
    popover_detail::StatusBlockView* statusBlock_ = nullptr;
    popover_detail::MetricRowsView* metricRows_ = nullptr;
    SegmentedPicker* sortPicker_ = nullptr;
    AppListEmptyStateView* emptyState_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    // By PID, so the row under the pointer stays the same widget and keeps its hover.
    KeyedRowList<int64_t, PopoverProcessRow> rows_;
    class TextLabel* updateTime_ = nullptr;
};
