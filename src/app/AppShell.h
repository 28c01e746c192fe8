#pragma once
// The running application: the shared view model, the tray with its popover, and the main and
// timeline windows, each created once and hidden or shown from then on. Main thread only.

#include <QObject>
#include <memory>

class LagTimelineWindow;
class MenuBarPopoverView;
class QWidget;
class ViewModelTimelineActions;
class TrayController;
class TrayWait;
class ZQViviviViewModel;
namespace platform {
class TrayPresence;
}

class AppShell : public QObject {
    Q_OBJECT

public:
    inline static const QString timelineTitleKey = QStringLiteral("卡顿时间线");

    explicit AppShell(QObject* parent = nullptr);
    ~AppShell() override;

    // Creates the view model (first report, lag monitor, timer), the windows, and the tray's icons
    // as soon as a tray is there: at once, or whenever one comes. While none has come some seconds
    // after start, the main window shows instead and closing it quits, until one comes. Once the
    // program is quitting (a signal while the view model started), no window or tray is made.
    void start(bool showWindow);

    // Quitting, once the event loop has ended: the view model's background work finishes and its
    // threads are joined. The windows stay until the shell is destroyed.
    void shutDown();

    // What a later start asked for: wakes the main window.
    void handleMessage(const QByteArray& message);
    void showTimeline();

    QWidget* mainWindow() const { return mainWindow_; }
    LagTimelineWindow* timelineWindow() const { return timelineWindow_; }
    TrayController* tray() const { return tray_.get(); }

private:
    void startTray();
    void showWindowWithoutTray();
    MenuBarPopoverView* makePopover();
    // An export's outcome, where the user is: the main window's status bar when it is on screen,
    // else the tray's notification.
    void announceExport();
    QWidget* makeMainWindow();
    LagTimelineWindow* makeTimelineWindow();
    // For a test on a real display: a refresh every `ms` besides the usual ones, and a line on
    // stderr for each new report the windows are given, so the test can wait for them.
    void refreshForTest(int ms);

    ZQViviviViewModel* vm_ = nullptr;
    QWidget* mainWindow_ = nullptr;
    std::unique_ptr<ViewModelTimelineActions> timelineActions_;  // outlives the timeline window
    LagTimelineWindow* timelineWindow_ = nullptr;
    std::unique_ptr<TrayController> tray_;
    platform::TrayPresence* trayPresence_ = nullptr;
    std::unique_ptr<TrayWait> trayWait_;
    bool windowInsteadOfTray_ = false;
};
