#pragma once
// The running application: the shared view model, the tray with its popover, and the main and
// timeline windows, each created once and hidden or shown from then on. Main thread only.

#include "app/TrayStandIn.h"
#include "platform/NewRun.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <thread>

class LagTimelineWindow;
class MenuBarPopoverView;
class QWidget;
class ViewModelTimelineActions;
class TrayController;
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

    // Watches for a tray and starts the grace after which the main window stands in for the icons,
    // then creates the view model (whose first report is built off this thread), the windows, and
    // the tray's icons as soon as a tray can take them: at once, or whenever one comes. From some
    // seconds after start, while no tray has taken an icon of ours, the main window shows instead,
    // and closing it quits. Once the program is quitting (a signal while the view model started), no
    // window or tray is made.
    void start(bool showWindow);

    // Why the app starts anew.
    enum class NewStart {
        trayMove,  // the icons' tray is gone and only one of the other kind is there
        reopen,    // the user asked to reopen the app
    };
    // Starts the app anew with the windows now open, once the trial start has shown it can be made;
    // when it cannot, the app runs on with the main window and a line on stderr.
    void startAnew(NewStart why);

    // Quitting where aboutToQuit never comes (the display went away under the event loop): what the
    // view model does on it, the lag history saved (bounded).
    void saveForQuit();
    // Quitting, once the event loop has ended (or will never turn again): the view model's background work finishes and its
    // threads are joined. The windows stay until the shell is destroyed.
    void shutDown();

    // What a later start asked for: wakes the main window.
    void handleMessage(const QByteArray& message);
    void showTimeline();

    QWidget* mainWindow() const { return mainWindow_; }
    LagTimelineWindow* timelineWindow() const { return timelineWindow_; }
    TrayController* tray() const { return tray_.get(); }

signals:
    // The new run is asked for and this run's event loop ends: from now on the new run answers.
    void startingAnew();

private:
    void startTray();
    // What the trays offer changed: the icons, the stand-in and the close button follow.
    void trayChanged();
    bool iconTaken() const;
    void standInForTray(TrayStandIn::Why why);
    // Qt put the icons on a tray of one kind that went away, and only one of the other kind is
    // there: they get there through a new start.
    bool stranded() const;
    bool mainWindowOnScreen() const;
    // The main window on screen for the tray: `bridge` while it only bridges a move to another
    // tray (it goes again once the icons are held, the user having not opened it).
    void wakeForTray(bool bridge);
    // A move put off or refused: the main window stands in, and stays.
    void standInWithoutMove();
    QStringList openWindows(NewStart why) const;
    void newStartTried(NewStart why, const std::optional<platform::newrun::TrialFailure>& failure);
    MenuBarPopoverView* makePopover();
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
    std::unique_ptr<TrayStandIn> standIn_;
    bool iconsOnStatusNotifier_ = false;  // a host was there as the icons were made, so Qt took it
    QTimer strandedCheck_;
    QTimer moveRetry_;  // a move put off by the one-a-minute limit, or after a trial that ran out of time
    // Whether the main window is the user's, or only stands in (and bridges a move) for the icons.
    StandInWindow mainWindowRole_;
    bool wakingForTray_ = false;
    std::thread trial_;  // the trial start in flight, if any
    bool trying_ = false;
};
