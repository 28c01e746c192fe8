#include "app/AppShell.h"

#include "app/AppIconHelper.h"
#include "app/AppSwitches.h"
#include "app/ExportAnnouncer.h"
#if VANTORIX_TEST_HOOKS
#include "app/TestNotes.h"
#endif
#include "app/Relaunch.h"
#include "app/TrayController.h"
#include "app/VantoWindowController.h"
#include "localization/LocalizedText.h"
#include "menubar/PopoverSnapshot.h"
#include "platform/ProcessSource.h"
#include "platform/Quitting.h"
#include "platform/desktop/ColorSchemePortal.h"
#include "platform/desktop/NotificationService.h"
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
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

// How long after start the show-window switch wakes the main window.
constexpr int launchWakeDelayMs = 100;
// How long the icons may stay off the tray that is there before the app starts anew: their
// registration and the watcher's word on it take a moment, and a bar that restarts comes back.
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
    if (trial_.joinable()) trial_.join();
    LanguageController::setRelaunch({});
    standIn_.reset();
    tray_.reset();
    delete mainWindow_;
    delete timelineWindow_;
}

void AppShell::start(bool showWindow) {
    // At login the app often starts before the panel, and a StatusNotifier watcher before the bar
    // that hosts its icons. Qt decides once, as the first tray icon is made, whether its icons go to
    // a StatusNotifier host: none is made (and Qt is asked nothing of its tray) until a tray is there
    // to take them. The watch and the grace before the main window stands in start first, before
    // anything whose work grows with the machine's processes.
    trayPresence_ = new platform::TrayPresence(this);
    // Counted from the start of the program: Qt's own start is part of the wait.
    const auto graceMs = std::max<long long>(0, TrayStandIn::defaultGraceMs - Relaunch::sinceStart().count());
    standIn_ = std::make_unique<TrayStandIn>(
        TrayStandIn::Actions{[this] { startTray(); }, [this](TrayStandIn::Why why) { standInForTray(why); }},
        static_cast<int>(graceMs));
    // Tests time a late tray from the moment the app began to wait for it.
    if (AppSwitches::testRefreshInterval() && !trayPresence_->present())
        std::fprintf(stderr, "Vantorix: waiting for a tray\n");

    if (const std::optional<int> ms = AppSwitches::testSweepDelay())
        platform::setLiveSweepDelay(std::chrono::milliseconds(*ms));
    // Its first report is built off this thread: the windows and the label show that none has come
    // yet until it does.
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

    ExportAnnouncer::Desktop desktop;
    desktop.mainWindowOnScreen = [this] {
        const QWindow* handle = mainWindow_ ? mainWindow_->windowHandle() : nullptr;
        return mainWindowOnScreen() && handle && handle->isExposed();
    };
    desktop.hasTray = [this] { return tray_ != nullptr; };
    // Qt draws its own balloon on an XEmbed tray; on a StatusNotifier host it hands the message to
    // the desktop's notification service, and where none takes it, nothing shows.
    auto* notifications = new platform::NotificationService(this);
    desktop.askTrayNotifies = [this, notifications](std::function<void(bool)> answer) {
        if (iconsOnStatusNotifier_) notifications->askCanShow(std::move(answer));
        else answer(QSystemTrayIcon::supportsMessages());
    };
    desktop.notify = [this](const QString& text, bool failed, const std::optional<QString>& report) {
        tray_->announceExport(text, failed, report);
    };
    desktop.wakeMainWindow = [&controller] { controller.wake(); };
    new ExportAnnouncer(*vm_, std::move(desktop), this);
    // A wake of the user's makes the main window theirs: it no longer only stands in.
    connect(&controller, &VantoWindowController::woken, this, [this] {
        if (!wakingForTray_) mainWindowRole_.openedByUser();
    });

    connect(trayPresence_, &platform::TrayPresence::appeared, this, [this] {
        if (tray_) tray_->trayAppeared();
    });
    connect(trayPresence_, &platform::TrayPresence::changed, this, &AppShell::trayChanged);
    strandedCheck_.setSingleShot(true);
    strandedCheck_.setInterval(strandedMs);
    connect(&strandedCheck_, &QTimer::timeout, this, [this] {
        if (stranded()) startAnew(NewStart::trayMove);
    });
    moveRetry_.setSingleShot(true);
    connect(&moveRetry_, &QTimer::timeout, this, [this] {
        if (stranded()) startAnew(NewStart::trayMove);
    });
    // Closing the main window hides it only while an icon is there to bring it back.
    connect(&controller, &VantoWindowController::closedWithoutHiding, this, [] {
        std::fprintf(stderr, "Vantorix: no tray holds the icons, so closing the main window quits.\n");
        // Once the close is done: quitting closes every window.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    LanguageController::setRelaunch([this] { startAnew(NewStart::reopen); });

    // A new start in place of a run that showed these windows: they show at once, and the main
    // window that only bridged a move of the icons stands in until they are held here.
    const QStringList reopen = Relaunch::handover().windows;
    if (reopen.contains(Relaunch::timelineWindow)) showTimeline();
    if (reopen.contains(Relaunch::mainWindow)) controller.wake();
    else if (reopen.contains(Relaunch::bridgeWindow)) wakeForTray(true);
    trayChanged();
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
    VantoWindowController& controller = VantoWindowController::shared();
    controller.setHideOnClose(taken);
    // The icons are held again: a main window that only bridged their move goes.
    if (taken && mainWindowRole_.goesWhenHeld() && mainWindowOnScreen()) mainWindow_->hide();
    standIn_->update(trayPresence_->present(), taken);
    // Qt keeps the tray it chose for the whole process: the icons reach a tray of the other kind
    // through a new start. The main window stands in for them from now until they are held there.
    if (!stranded()) {
        strandedCheck_.stop();
        return;
    }
    if (!mainWindowOnScreen()) {
        std::fprintf(stderr, "Vantorix: the tray that held the icons went away; showing the main window until they "
                             "are in the other tray.\n");
        wakeForTray(true);
    } else {
        // Standing in already (the tray let the icons go a moment before it went): now it bridges
        // the move.
        mainWindowRole_.moveComing();
    }
    if (!strandedCheck_.isActive()) strandedCheck_.start();
}

bool AppShell::mainWindowOnScreen() const {
    return mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized();
}

void AppShell::wakeForTray(bool bridge) {
    const bool wasOnScreen = mainWindowOnScreen();
    wakingForTray_ = true;
    VantoWindowController::shared().wake();
    wakingForTray_ = false;
    mainWindowRole_.shownForTray(wasOnScreen, bridge);
}

void AppShell::standInWithoutMove() {
    wakeForTray(false);
    mainWindowRole_.moveOff();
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
    // Shown already (--show-window, or bridging a move into this run): it is not brought forward a
    // second time, and stays whose it was. While a move of the icons is coming it only bridges it;
    // otherwise it stays, as the icons' stand-in.
    if (!mainWindowOnScreen()) wakeForTray(stranded());
    else if (stranded()) mainWindowRole_.moveComing();
}

bool AppShell::stranded() const {
    if (!tray_ || iconTaken()) return false;
    if (iconsOnStatusNotifier_) return !trayPresence_->statusNotifierHost() && trayPresence_->xembedTray();
    return !trayPresence_->xembedTray() && trayPresence_->statusNotifierHost();
}

QStringList AppShell::openWindows(NewStart why) const {
    QStringList windows;
    // Only a window the user opened is theirs in the new run; one that stood in does so there too.
    if (mainWindow_ && mainWindow_->isVisible())
        windows << (mainWindowRole_.usersOwn() ? Relaunch::mainWindow : Relaunch::bridgeWindow);
    // Moving, the main window stands in until the icons are held in the new run.
    else if (why == NewStart::trayMove) windows << Relaunch::bridgeWindow;
    if (timelineWindow_ && timelineWindow_->isVisible()) windows << Relaunch::timelineWindow;
    return windows;
}

void AppShell::startAnew(NewStart why) {
    if (trying_ || platform::quitting::begun()) return;
    if (why == NewStart::trayMove) {
        const std::chrono::milliseconds wait = Relaunch::untilMoveAllowed(Relaunch::lastMoveMs(), Relaunch::bootClockMs());
        if (wait.count() > 0) {
            // No loop of new starts: the main window stands in until the minute is up.
            standInWithoutMove();
            if (moveRetry_.isActive()) return;
            std::fprintf(stderr,
                         "Vantorix: the icons' tray changed again less than a minute after the last new start; "
                         "the main window stands in, and Vantorix tries again in %lld s.\n",
                         static_cast<long long>((wait.count() + 999) / 1000));
            moveRetry_.start(static_cast<int>(wait.count()));
            return;
        }
        std::fprintf(stderr, "Vantorix: the icons' tray went away and only one of the other kind is there, which Qt "
                             "takes only at a start; starting anew to show the icons there.\n");
    } else {
        std::fprintf(stderr, "Vantorix: starting anew.\n");
    }
    platform::newrun::Launch launch = Relaunch::launch(openWindows(why), why == NewStart::trayMove);
    // The trial start takes a moment (under load, seconds): the windows stay responsive meanwhile.
    trying_ = true;
    if (trial_.joinable()) trial_.join();
    QPointer<AppShell> self(this);
    trial_ = std::thread([self, why, launch = std::move(launch)] {
        const std::optional<platform::newrun::TrialFailure> failure = Relaunch::tryStart(launch);
        QMetaObject::invokeMethod(
            qApp, [self, why, failure] {
                if (self) self->newStartTried(why, failure);
            },
            Qt::QueuedConnection);
    });
}

void AppShell::newStartTried(NewStart why, const std::optional<platform::newrun::TrialFailure>& failure) {
    trying_ = false;
    // Quitting meanwhile, or the icons held again: no new start.
    if (platform::quitting::begun()) return;
    if (why == NewStart::trayMove && !failure && !stranded()) return;
    if (!failure) {
        // With the windows open now.
        Relaunch::request(Relaunch::launch(openWindows(why), false));
        emit startingAnew();
        // The windows stay on screen while the history is saved and the threads stop: they go only
        // as the new run takes over.
        QCoreApplication::exit(0);
        return;
    }
    const std::optional<std::chrono::milliseconds> retry =
        why == NewStart::trayMove ? Relaunch::moveRetryAfter(*failure, Relaunch::lastMoveMs(), Relaunch::bootClockMs())
                                  : std::nullopt;
    if (retry) {
        std::fprintf(stderr, "Vantorix: could not start anew (%s); running on, with the main window, and trying again in %lld s.\n",
                     qPrintable(failure->why), static_cast<long long>((retry->count() + 999) / 1000));
    } else {
        std::fprintf(stderr, "Vantorix: could not start anew (%s); running on, with the main window.\n",
                     qPrintable(failure->why));
    }
    if (why == NewStart::reopen) QApplication::beep();
    standInWithoutMove();
    // The timer's check: only while the icons still need the move.
    if (retry) moveRetry_.start(static_cast<int>(retry->count()));
}

void AppShell::saveForQuit() {
    if (vm_) vm_->applicationWillTerminate();
}

void AppShell::shutDown() {
    if (trial_.joinable()) trial_.join();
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
