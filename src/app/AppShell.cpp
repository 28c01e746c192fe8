#include "app/AppShell.h"

#include "app/AppIconHelper.h"
#include "app/AppSwitches.h"
#if VANTORIX_TEST_HOOKS
#include "app/TestNotes.h"
#endif
#include "app/Relaunch.h"
#include "app/TrayController.h"
#include "app/VantoWindowController.h"
#include "localization/LocalizedText.h"
#include "menubar/PopoverSnapshot.h"
#include "platform/Quitting.h"
#include "platform/desktop/ColorSchemePortal.h"
#include "platform/desktop/TrayPresence.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/dashboard/DashboardWindowBinding.h"
#include "ui/popover/MenuBarPopoverView.h"
#include "ui/popover/PopoverWiring.h"
#include "ui/timeline/LagTimelineBinding.h"
#include "ui/timeline/LagTimelineWindow.h"
#include "ui_style/LanguageController.h"
#include "viewmodel/ZQViviviViewModel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

// How long after start the show-window switch wakes the main window.
constexpr int launchWakeDelayMs = 100;
// How long the icons may stay off a StatusNotifier host before the app starts anew: their
// registration and the watcher's word on it take a moment.
constexpr int strandedMs = 1000;

void centerOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

}  // namespace

AppShell::AppShell(QObject* parent) : QObject(parent) {}

AppShell::~AppShell() {
    standIn_.reset();
    tray_.reset();
    delete mainWindow_;
    delete timelineWindow_;
}

void AppShell::start(bool showWindow) {
    vm_ = &ZQViviviViewModel::shared();
    // A signal while the view model started: the event loop quits as soon as it runs, so windows
    // and tray would only hold the quit.
    if (platform::quitting::begun()) return;
    const QIcon& appIcon = AppIconHelper::findAppIconImage();
    if (!appIcon.isNull()) QApplication::setWindowIcon(appIcon);

    VantoWindowController& controller = VantoWindowController::shared();
    controller.setOnMainWindowDidAppear([this] { vm_->mainWindowDidAppear(); });
    controller.registerOpenWindow([this, &controller] {
        if (!mainWindow_) mainWindow_ = makeMainWindow();
        controller.attach(mainWindow_);
    });
    // Created now and kept hidden, so every wake shows this one window.
    mainWindow_ = makeMainWindow();
    controller.attach(mainWindow_);
    timelineWindow_ = makeTimelineWindow();
    connect(vm_, &ZQViviviViewModel::mainWindowWakeRequested, this, [&controller] { controller.wake(); });
    connect(vm_, &ZQViviviViewModel::timelineWindowRequested, this, &AppShell::showTimeline);
    if (const std::optional<int> ms = AppSwitches::testRefreshInterval()) refreshForTest(*ms);

    connect(vm_, &ZQViviviViewModel::reportExportFinished, this, &AppShell::announceExport);

    // At login the app often starts before the panel, and a StatusNotifier watcher before the bar
    // that hosts its icons. Qt decides once, as the first tray icon is made, whether its icons go to
    // a StatusNotifier host: none is made (and Qt is asked nothing of its tray) until a tray is there
    // to take them.
    trayPresence_ = new platform::TrayPresence(this);
    standIn_ = std::make_unique<TrayStandIn>(TrayStandIn::Actions{
        [this] { startTray(); }, [this](TrayStandIn::Why why) { standInForTray(why); }});
    // Tests time a late tray from the moment the app began to wait for it.
    if (AppSwitches::testRefreshInterval() && !trayPresence_->present())
        std::fprintf(stderr, "Vantorix: waiting for a tray\n");
    connect(trayPresence_, &platform::TrayPresence::appeared, this, [this] {
        if (tray_) tray_->trayAppeared();
    });
    connect(trayPresence_, &platform::TrayPresence::changed, this, &AppShell::trayChanged);
    strandedCheck_.setSingleShot(true);
    strandedCheck_.setInterval(strandedMs);
    connect(&strandedCheck_, &QTimer::timeout, this, [this] {
        if (strandedOnX()) relaunchForStatusNotifier();
    });
    // Closing the main window hides it only while an icon is there to bring it back.
    connect(&controller, &VantoWindowController::closedWithoutHiding, this, [] {
        std::fprintf(stderr, "Vantorix: no tray holds the icons, so closing the main window quits.\n");
        // Once the close is done: quitting closes every window.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    trayChanged();

    // A new start in place of one that showed these windows.
    const QStringList reopen = Relaunch::windowsToShow();
    if (reopen.contains(Relaunch::timelineWindow)) showTimeline();
    showWindow = showWindow || reopen.contains(Relaunch::mainWindow);
    if (showWindow) QTimer::singleShot(launchWakeDelayMs, this, [&controller] { controller.wake(); });
}

void AppShell::startTray() {
    VantoWindowController& controller = VantoWindowController::shared();
    // Qt asks the watcher the same as it makes the first icon below, and keeps the answer.
    iconsOnStatusNotifier_ = trayPresence_->statusNotifierHost();
    tray_ = std::make_unique<TrayController>(vm_->menuBarState(), [this] { return makePopover(); },
                                             settingsCommands(*vm_, [&controller] { controller.wake(); }));
    // Where the panel under the icon cannot be read, the desktop's colour scheme stands for it.
    auto* scheme = new platform::ColorSchemePortal(tray_.get());
    tray_->setColorScheme(scheme->scheme());
    connect(scheme, &platform::ColorSchemePortal::changed, tray_.get(),
            [tray = tray_.get(), scheme] { tray->setColorScheme(scheme->scheme()); });
    tray_->setReportOpener([this](const QString& path) {
        return vm_->latestReportPath() == path && vm_->openLatestReport();
    });
    if (AppSwitches::testRefreshInterval()) {
        tray_->setReadNote([](const QRect& at, const std::optional<QColor>& background) {
            std::fprintf(stderr, "Vantorix: tray background %s read at %d,%d %dx%d\n",
                         background ? qPrintable(background->name()) : "unknown", at.x(), at.y(), at.width(),
                         at.height());
        });
    }
    connect(tray_.get(), &TrayController::takenInChanged, this, &AppShell::trayChanged);
    tray_->show();
}

bool AppShell::iconTaken() const {
    if (!tray_) return false;
    return (trayPresence_->xembedTray() && tray_->takenIn()) || trayPresence_->ownIconHosted();
}

void AppShell::trayChanged() {
    const bool taken = iconTaken();
    VantoWindowController::shared().setHideOnClose(taken);
    // Qt keeps its X11 tray for the whole process: the icons reach the StatusNotifier host through
    // a new start, which stands in for them from then on.
    if (strandedOnX()) {
        if (!strandedCheck_.isActive()) strandedCheck_.start();
        return;
    }
    strandedCheck_.stop();
    standIn_->update(trayPresence_->present(), taken);
}

void AppShell::standInForTray(TrayStandIn::Why why) {
    switch (why) {
    case TrayStandIn::Why::noTray:
        std::fprintf(stderr, "Vantorix: this desktop has no system tray; showing the main window instead.\n");
        break;
    case TrayStandIn::Why::notTaken:
        std::fprintf(stderr, "Vantorix: the system tray has not taken the icons; showing the main window instead.\n");
        break;
    case TrayStandIn::Why::trayLost:
        std::fprintf(stderr, "Vantorix: the system tray went away; showing the main window instead.\n");
        break;
    }
    // Shown already (--show-window): it is not brought forward a second time.
    if (!mainWindow_ || !mainWindow_->isVisible() || mainWindow_->isMinimized()) VantoWindowController::shared().wake();
}

bool AppShell::strandedOnX() const {
    return tray_ && !iconsOnStatusNotifier_ && !trayPresence_->xembedTray() && trayPresence_->statusNotifierHost() &&
           !iconTaken();
}

void AppShell::relaunchForStatusNotifier() {
    std::fprintf(stderr,
                 "Vantorix: only a StatusNotifier tray is left, which Qt takes only at a start; starting again to "
                 "show the icons there.\n");
    QStringList windows;
    if (mainWindow_ && mainWindow_->isVisible()) windows << Relaunch::mainWindow;
    if (timelineWindow_ && timelineWindow_->isVisible()) windows << Relaunch::timelineWindow;
    Relaunch::request(windows);
    QCoreApplication::quit();
}

void AppShell::shutDown() {
    if (vm_) vm_->shutDown();
}

void AppShell::handleMessage(const QByteArray&) {
    // "wake" and "show-window" both ask for the main window, whatever else is visible.
    VantoWindowController::shared().wake();
}

void AppShell::showTimeline() {
    VantoWindowController::dismissMenuBarPopoverWindows();
    if (timelineWindow_->isMinimized())
        timelineWindow_->setWindowState(timelineWindow_->windowState() & ~Qt::WindowMinimized);
    // A hidden window is not kept up to date; coming up, it asks for the range it shows.
    timelineWindow_->display(timelineState(*vm_));
    timelineWindow_->show();
    timelineWindow_->raise();
    timelineWindow_->activateWindow();
}

void AppShell::announceExport() {
    const QWindow* handle = mainWindow_ ? mainWindow_->windowHandle() : nullptr;
    const bool mainOnScreen =
        mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized() && handle && handle->isExposed();
    if (!tray_ || mainOnScreen) return;
    if (!QSystemTrayIcon::supportsMessages()) {
        // No notifications here: the status bar says it, once the window is up.
        VantoWindowController::shared().wake();
        return;
    }
    tray_->announceExport(vm_->statusMessage().resolved(), !vm_->isSuccessStatus(), vm_->latestReportPath());
}

void AppShell::refreshForTest(int ms) {
    std::fprintf(stderr, "Vantorix: %s=%d: refreshing every %d ms\n", AppSwitches::testRefreshVariable, ms, ms);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, vm_, &ZQViviviViewModel::refresh);
    timer->start(ms);
    // Once per report, whichever window it reached first.
    auto noted = std::make_shared<QString>();
    const auto note = [this, noted] {
        const QString& stamp = vm_->latestReport().timestamp;
        if (stamp.isEmpty() || stamp == *noted) return;
        *noted = stamp;
        std::fprintf(stderr, "Vantorix: report %s shown\n", qPrintable(stamp));
    };
    connect(&vm_->popoverSnapshot(), &PopoverSnapshot::reportChanged, this, note);
    connect(vm_, &ZQViviviViewModel::changed, this, note);
    // The timeline window takes each answer first (it was bound before): once this says so, the
    // window holds these events.
    connect(vm_, &ZQViviviViewModel::timelineHistoryChanged, this, [this] {
        std::fprintf(stderr, "Vantorix: timeline shows %zu events%s\n", vm_->timelineSnapshot().events.size(),
                     vm_->isTimelineLoading() ? ", loading" : "");
    });
#if VANTORIX_TEST_HOOKS
    new TestNotes(this);
#endif
}

MenuBarPopoverView* AppShell::makePopover() {
    auto* view = new MenuBarPopoverView(vm_->popoverSnapshot(), vm_->menuBarState());
    view->setAppIcon(AppIconHelper::findAppIconImage());
    // Its timeline requests reach showTimeline through the view model's timelineWindowRequested.
    connectToViewModel(*view, *vm_);
    connect(view, &MenuBarPopoverView::openMainWindowRequested, this,
            [] { VantoWindowController::shared().wake(); });
    return view;
}

QWidget* AppShell::makeMainWindow() {
    auto* window = new DashboardWindow(vm_->menuBarState(), LanguageController::shared(),
                                       viewModelReportFileActions(*vm_));
    bindDashboardWindow(*window, *vm_);
    connect(window, &DashboardWindow::openTimelineRequested, this, &AppShell::showTimeline);
    window->setAppIcon(AppIconHelper::findAppIconImage());
    window->setObjectName(VantoWindowController::mainWindowIdentifier);
    window->setWindowTitle(L(QStringLiteral("Vantorix")));
    window->setMinimumSize(DashboardWindow::minimumWindowSize);
    window->resize(DashboardWindow::defaultWindowSize);
    centerOnScreen(window);
    return window;
}

LagTimelineWindow* AppShell::makeTimelineWindow() {
    timelineActions_ = std::make_unique<ViewModelTimelineActions>(*vm_);
    auto* window = new LagTimelineWindow(*timelineActions_);
    bindLagTimelineWindow(*window, *vm_);
    window->setObjectName(VantoWindowController::timelineWindowIdentifier);
    window->setWindowTitle(L(timelineTitleKey));
    window->setMinimumSize(760, 540);
    window->resize(900, 640);
    centerOnScreen(window);
    return window;
}
