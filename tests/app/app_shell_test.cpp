// The shell's parts that need no display: the show-window switch, the icon lookup, which window is
// the main window and how the controller shows and hides it, one instance per user, SIGTERM into the
// event loop, and where the popover opens.

#include "app/AppIconHelper.h"
#include "app/AppSwitches.h"
#include "app/QuitSignals.h"
#include "app/Relaunch.h"
#include "app/SingleInstance.h"
#include "app/DesktopSession.h"
#include "app/TrayController.h"
#include "app/TrayIconRow.h"
#include "app/TrayInk.h"
#include "app/TrayStandIn.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/popover/PopoverSettingsMenu.h"
#include "ui_style/LanguageController.h"
#include "app/VantoWindowController.h"
#include "app/support/StandingOut.h"
#include "engine/HealthReport.h"
#include "menubar/MenuBarImageRenderer.h"
#include "menubar/MenuBarMetricsSelection.h"
#include "menubar/MenuBarState.h"
#include "platform/DefaultsStore.h"
#include "platform/Quitting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLocalSocket>
#include <QLockFile>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// The wiring suites, in the same program, make the application at start.
QApplication& app() {
    static int argc = 1;
    static char name[] = "app_shell_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = qobject_cast<QApplication*>(QCoreApplication::instance())
                                        ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                        : new QApplication(argc, argv);
    return *instance;
}

// Runs the event loop until `done` holds or `ms` pass: generous, since it ends as soon as `done`
// holds.
template <typename Predicate>
bool spinUntil(Predicate done, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class FakeStatusPanel : public QWidget {
    Q_OBJECT
};

// Like the dashboard: its own handler turns every close into hiding.
class HidingWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }
};

}  // namespace

TEST(AppSwitches, ShowWindowOnlyForTheExactArgumentOrTheVariableOne) {
    struct Case {
        QStringList arguments;
        std::optional<QString> variable;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{"vantorix"}, std::nullopt, false},
        {{"vantorix", "--show-window"}, std::nullopt, true},
        {{"vantorix", "--show-window=1"}, std::nullopt, false},
        {{"vantorix", "-show-window"}, std::nullopt, false},
        {{"vantorix", "--SHOW-WINDOW"}, std::nullopt, false},
        {{"vantorix"}, QStringLiteral("1"), true},
        {{"vantorix"}, QStringLiteral("true"), false},
        {{"vantorix"}, QStringLiteral(""), false},
        {{"vantorix"}, QStringLiteral(" 1"), false},
        {{"vantorix", "--show-window"}, QStringLiteral("1"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppSwitches::showWindowRequested(c.arguments, c.variable), c.expected)
            << c.arguments.join(' ').toStdString() << " / " << c.variable.value_or("<unset>").toStdString();
    }
}

TEST(AppSwitches, ATestsRefreshIntervalOnlyWithinItsBounds) {
    const struct {
        std::optional<QString> variable;
        std::optional<int> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("1000"), 1000},
        {QStringLiteral("200"), 200},
        {QStringLiteral("3000"), 3000},
        {QStringLiteral("199"), std::nullopt},  // no busy loop
        {QStringLiteral("3001"), std::nullopt},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("-500"), std::nullopt},
        {QStringLiteral("1e3"), std::nullopt},
        {QStringLiteral("fast"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppSwitches::testRefreshInterval(c.variable), c.expected) << c.variable.value_or("<unset>").toStdString();
    }
}

TEST(AppIconHelper, LooksBesideTheExecutableAndNeverInTheWorkingDirectory) {
    // Beside the program (the build tree), then where an install puts it; nothing else, so neither
    // the working directory nor a folder of the machine the app was built on.
    EXPECT_EQ(AppIconHelper::candidatePaths(QStringLiteral("/opt/vx/bin")),
              (QStringList{QStringLiteral("/opt/vx/bin/resources/AppIcon.png"),
                           QStringLiteral("/opt/vx/share/vantorix/resources/AppIcon.png")}));
    EXPECT_TRUE(AppIconHelper::candidatePaths(QStringLiteral("bin")).isEmpty());
    EXPECT_TRUE(AppIconHelper::candidatePaths(QString()).isEmpty());
}

TEST(AppIconHelper, SkipsMissingAndBrokenFilesAndTakesTheFirstImage) {
    app();
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.png");
    const QString broken = dir.filePath("broken.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a png");
    file.close();
    const QString good = QStringLiteral(VANTORIX_RESOURCES "/AppIcon.png");

    EXPECT_TRUE(AppIconHelper::loadAppIconImage({missing, broken}).isNull());
    const QIcon icon = AppIconHelper::loadAppIconImage({missing, broken, good});
    ASSERT_FALSE(icon.isNull());
    EXPECT_GE(icon.availableSizes().value(0).width(), 256);
    // The build run in place finds our own icon, and keeps the one it found.
    EXPECT_FALSE(AppIconHelper::findAppIconImage().isNull());
    EXPECT_EQ(AppIconHelper::findAppIconImage().cacheKey(), AppIconHelper::findAppIconImage().cacheKey());
}

TEST(VantoWindowController, OnlyTheExactIdentifierOfANormalWindowIsTheMainWindow) {
    app();
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
        bool expected;
    };
    auto named = [](const QString& name, QSize size = {960, 680}) {
        auto* w = new QWidget;
        w->setObjectName(name);
        w->resize(size);
        return w;
    };
    QWidget parent;
    const std::vector<Case> cases = {
        {"exact identifier", [&] { return named("vantorix.main"); }, true},
        {"exact identifier, small", [&] { return named("vantorix.main", {200, 100}); }, true},
        {"no identifier, large", [&] { return named("", {1400, 900}); }, false},
        {"identifier containing main", [&] { return named("mainframe"); }, false},
        {"prefix of the identifier", [&] { return named("vantorix.main.old"); }, false},
        {"timeline", [&] { return named("vantorix.timeline"); }, false},
        {"timeline title",
         [&] {
             QWidget* w = named("vantorix.main");
             w->setWindowTitle(QStringLiteral("卡顿时间线"));
             return w;
         },
         false},
        {"panel class",
         [&] {
             auto* w = new FakeStatusPanel;
             w->setObjectName("vantorix.main");
             return w;
         },
         false},
        {"popup",
         [&] {
             auto* w = new QWidget(nullptr, Qt::Popup);
             w->setObjectName("vantorix.main");
             return w;
         },
         false},
        {"kept on top",
         [&] {
             auto* w = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
             w->setObjectName("vantorix.main");
             return w;
         },
         false},
        {"sheet of another window",
         [&] {
             auto* w = new QDialog(&parent);
             w->setObjectName("vantorix.main");
             return w;
         },
         false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> window(c.make());
        EXPECT_EQ(VantoWindowController::isValidMainWindow(window.get()), c.expected) << c.what;
    }
    EXPECT_FALSE(VantoWindowController::isValidMainWindow(nullptr));
}

class WindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        controller.setOnMainWindowDidAppear([this] { ++appeared; });
    }
    QWidget* makeMain() {
        main = std::make_unique<HidingWindow>();
        main->resize(960, 680);
        controller.attach(main.get());
        return main.get();
    }

    VantoWindowController controller;
    std::unique_ptr<QWidget> main;
    int appeared = 0;
};

TEST_F(WindowControllerTest, KeepsTheWindowHiddenUntilTheFirstWakeThenShowsThatSameWindow) {
    QWidget* window = makeMain();
    EXPECT_EQ(window->objectName(), VantoWindowController::mainWindowIdentifier);
    window->show();  // however it came up, it goes away again until a wake
    controller.attach(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(appeared, 0);

    controller.wake();
    controller.wake();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller.activeWindow(), window);
    EXPECT_EQ(appeared, 2);
    int mainWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) mainWindows += VantoWindowController::isValidMainWindow(w);
    EXPECT_EQ(mainWindows, 1);
}

TEST_F(WindowControllerTest, ClosingHidesButQuittingClosesForReal) {
    QWidget* window = makeMain();
    controller.wake();
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(window->windowHandle());

    // Closing hides: the window is kept, and the next wake shows the same one.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    controller.wake();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller.window(), window);

    // With no icon to come back through, closing really closes, and says so (the app quits on it).
    int closedForGood = 0;
    QObject::connect(&controller, &VantoWindowController::closedWithoutHiding, [&] { ++closedForGood; });
    controller.setHideOnClose(false);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closedForGood, 1);
    controller.setHideOnClose(true);
    controller.wake();
    ASSERT_TRUE(window->isVisible());

    // Quitting closes every window first: the main window must not refuse, or the quit stops.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer::singleShot(3000, [] { QCoreApplication::exit(1); });  // a refused quit would hang here
    EXPECT_EQ(app().exec(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closedForGood, 1);
}

TEST_F(WindowControllerTest, AWakeRestoresAMinimizedWindowAndClosesTheTrayPanel) {
    QWidget* window = makeMain();
    controller.wake();
    window->showMinimized();
    TrayPanelWindow panel;
    panel.resize(340, 400);
    panel.show();
    ASSERT_TRUE(panel.isVisible());

    controller.wake();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(WindowControllerTest, AWakeWithoutAMainWindowOpensOneThroughTheRegisteredAction) {
    controller.wake();  // nothing registered, nothing to show: no crash, nothing shown
    EXPECT_EQ(controller.activeWindow(), nullptr);
    EXPECT_EQ(appeared, 0);

    int opened = 0;
    controller.registerOpenWindow([&] {
        ++opened;
        makeMain();
    });
    controller.wake();
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->isVisible());  // attached after the first wake: shown at once
    EXPECT_GE(appeared, 1);
    controller.wake();
    EXPECT_EQ(opened, 1);
}

// The first copy at a fresh path: it holds the lock and listens.
struct SingleInstanceTest : testing::Test {
    void SetUp() override {
        app();
        first = std::make_unique<SingleInstance>(path);
        ASSERT_EQ(first->claimOrHandOff(SingleInstance::wakeMessage), SingleInstance::Outcome::primary);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("vantorix-test");
    std::unique_ptr<SingleInstance> first;
};

TEST_F(SingleInstanceTest, ALaterStartWaitsToHandItsMessageToTheFirstAndBadClientsAreIgnored) {
    std::vector<QByteArray> received;
    QObject::connect(first.get(), &SingleInstance::messageReceived, [&](const QByteArray& m) { received.push_back(m); });

    // Junk and an endless line are dropped without a message.
    for (const QByteArray& junk : {QByteArray("reboot\n"), QByteArray(4096, 'x')}) {
        std::atomic<bool> done = false;
        std::thread client([&] {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (socket.waitForConnected(30000)) {
                socket.write(junk);
                socket.waitForBytesWritten(30000);
                socket.waitForReadyRead(500);  // no answer comes; the server may hang up sooner
            }
            done = true;
        });
        EXPECT_TRUE(spinUntil([&] { return done.load(); }));
        client.join();
    }
    EXPECT_TRUE(received.empty());

    // Two copies started together under load: the first listens, but answers only once its event
    // loop runs, which a busy start puts off. The second waits for that answer rather than giving up
    // while the first is still starting: had it given up, it would say it failed, and the first
    // would get no message.
    std::optional<SingleInstance::Outcome> outcome;
    std::atomic<bool> done = false;
    std::thread second([&] {
        SingleInstance later(path);
        outcome = later.claimOrHandOff(SingleInstance::showWindowMessage, 300);
        done = true;
    });
    // The first is busy (its event loop does not run) for three times as long as the later start
    // waits to reach a listener.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_TRUE(spinUntil([&] { return done.load(); }));
    second.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, SingleInstance::Outcome::handedOff);
    EXPECT_EQ(received, std::vector<QByteArray>{SingleInstance::showWindowMessage});
}

TEST(SingleInstance, AStaleSocketIsTakenOverAndASilentHolderIsNotDuplicated) {
    app();
    QTemporaryDir dir;
    const QString path = dir.filePath("vantorix-test");
    {
        // A socket file left behind by a copy that crashed.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance first(path);
    EXPECT_EQ(first.claimOrHandOff(SingleInstance::wakeMessage), SingleInstance::Outcome::primary);

    // A holder of the lock that never answers: the later start gives up instead of running twice.
    QTemporaryDir other;
    const QString silent = other.filePath("vantorix-silent");
    QLockFile holder(silent + ".lock");
    ASSERT_TRUE(holder.tryLock(0));
    SingleInstance later(silent);
    EXPECT_EQ(later.claimOrHandOff(SingleInstance::wakeMessage, 300), SingleInstance::Outcome::failed);
}

// Starts while the running copy starts anew in its process: its event loop has ended, and it answers
// again only once the new run has taken over its lock and socket, which a loaded machine puts off for
// many times a start's usual wait. Every start, a flood of them among them, waits for the new run
// and hands it its message; none is answered by the run that is going (its windows would not come
// over), none gives up, and none takes the lock.
TEST_F(SingleInstanceTest, StartsDuringANewStartWaitForTheNewRun) {
    std::vector<QByteArray> answeredByTheOldRun;
    QObject::connect(first.get(), &SingleInstance::messageReceived,
                     [&](const QByteArray& m) { answeredByTheOldRun.push_back(m); });
    first->startingAnew();

    constexpr size_t starts = 80;  // more than a listening socket's usual backlog
    std::vector<std::optional<SingleInstance::Outcome>> outcomes(starts);
    std::atomic<size_t> done = 0;
    std::vector<std::thread> later;
    for (size_t i = 0; i < starts; ++i) {
        later.emplace_back([&, i] {
            SingleInstance start(path);
            outcomes[i] = start.claimOrHandOff(SingleInstance::showWindowMessage, 300);
            ++done;
        });
    }
    // The old run's event loop is over: nothing answers for four times a start's own wait, while
    // the old run lets go (and some of the starts are let go unanswered).
    const auto silentUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < silentUntil) {
        if (done.load() > 0) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(done.load(), 0u) << "a start gave up, or was answered, before the new run was up";

    // The exec: the old run takes no connection any more, and the new run, in the same process,
    // takes over the lock (it names this process) and the socket.
    const int handed = ::dup(first->socketDescriptor());
    for (QSocketNotifier* notifier : first->findChildren<QSocketNotifier*>()) notifier->setEnabled(false);
    SingleInstance next(path);
    std::vector<QByteArray> received;
    QObject::connect(&next, &SingleInstance::messageReceived, [&](const QByteArray& m) { received.push_back(m); });
    next.adoptFromLastRun(handed);
    ASSERT_EQ(next.claimOrHandOff(SingleInstance::wakeMessage), SingleInstance::Outcome::primary);
    EXPECT_TRUE(spinUntil([&] { return done.load() == starts; }, 60000));
    for (std::thread& t : later) t.join();
    for (size_t i = 0; i < starts; ++i) {
        ASSERT_TRUE(outcomes[i]) << i;
        EXPECT_EQ(*outcomes[i], SingleInstance::Outcome::handedOff) << i;
    }
    EXPECT_EQ(received, std::vector<QByteArray>(starts, SingleInstance::showWindowMessage));
    EXPECT_TRUE(answeredByTheOldRun.empty());
}

// SIGHUP (the terminal closing) quits as SIGTERM and SIGINT do, through the event loop; the handler
// itself marks the program as quitting, so work in flight stops before the loop gets the signal.
TEST(QuitSignals, SigtermSighupAndSigintArriveInTheEventLoop) {
    app();
    std::vector<int> received;
    bool quittingAtOnce = false;
    {
        QuitSignals quitSignals;
        QObject::connect(&quitSignals, &QuitSignals::received, [&](int n) { received.push_back(n); });
        std::raise(SIGTERM);
        quittingAtOnce = platform::quitting::begun();
        std::raise(SIGHUP);
        std::raise(SIGINT);
        spinUntil([&] { return received.size() == 3; });
    }
    EXPECT_TRUE(quittingAtOnce);
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));

    // Caught before the event loop is ready (the program still starting), a signal is kept for it.
    received.clear();
    QuitSignals::catchSignals();
    std::raise(SIGTERM);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, [&](int n) { received.push_back(n); });
    spinUntil([&] { return received.size() == 1; });
    EXPECT_EQ(received, std::vector<int>{SIGTERM});
}

TEST(TrayController, ThePanelOpensUnderTheIconInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(340, 500);
    struct Case {
        const char* what;
        QRect icon;
        QPoint cursor;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {"top right tray: under the icon, kept on screen", {1257, 1, 22, 22}, {}, {940, 27}},
        {"icon in the middle: centred under it", {600, 0, 24, 24}, {}, {441, 28}},
        {"bottom tray: above the icon", {1200, 776, 24, 24}, {}, {940, 272}},
        {"no icon rectangle: at the cursor", {}, {100, 50}, {0, 54}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayController::panelPosition(c.icon, c.cursor, panel, screen), c.expected) << c.what;
}

// The picture stands out from the panel it sits on, whatever the app's own appearance. Where the
// panel cannot be seen, the desktop's colour scheme stands for it; where nothing tells, the
// palette's text colour in a halo of the opposite lightness.
TEST(TrayInk, TheInkContrastsWithThePanelOrTheDesktopsScheme) {
    using platform::ColorScheme;
    QPalette dark;
    dark.setColor(QPalette::WindowText, QColor(232, 232, 232));
    QPalette light;
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    const struct {
        const char* what;
        std::optional<QColor> panel;
        ColorScheme scheme;
        const QPalette& palette;
        bool lightInk;
        bool halo;
    } cases[] = {
        {"GTK's grey panel", QColor(0xdc, 0xda, 0xd5), ColorScheme::unknown, dark, false, false},
        {"white panel", QColor(Qt::white), ColorScheme::unknown, dark, false, false},
        {"black top bar", QColor(Qt::black), ColorScheme::unknown, light, true, false},
        {"dark grey panel", QColor(48, 48, 48), ColorScheme::unknown, light, true, false},
        {"a read panel outweighs the scheme", QColor(Qt::white), ColorScheme::dark, dark, false, false},
        {"dark scheme, light palette", std::nullopt, ColorScheme::dark, light, true, false},
        {"light scheme, dark palette", std::nullopt, ColorScheme::light, dark, false, false},
        {"no preference, dark palette", std::nullopt, ColorScheme::noPreference, dark, true, true},
        {"nothing known, light palette", std::nullopt, ColorScheme::unknown, light, false, true},
    };
    for (const auto& c : cases) {
        const TrayInk ink = TrayInk::choose(c.panel, c.scheme, c.palette);
        EXPECT_EQ(ink.ink.lightnessF() > 0.5, c.lightInk) << c.what;
        EXPECT_EQ(ink.outline.isValid(), c.halo) << c.what;
        if (c.halo) {
            EXPECT_EQ(ink.ink, c.palette.color(QPalette::WindowText)) << c.what;
            EXPECT_EQ(ink.outline.lightnessF() > 0.5, !c.lightInk) << c.what;
        }
    }
}

// With a halo a square keeps its glyphs in their colour (the ink, or its metric's colour) over the
// outline, and every pixel beside a glyph that the glyph leaves (all but) empty takes the outline, so
// it reads on a light panel and a dark one; at every size and ratio. The glyphs are squeezed to fit,
// so few of their pixels are wholly covered: a glyph's pixel is one at least 80% covered.
TEST(TrayInk, AHaloRingsTheGlyphs) {
    app();
    const std::vector<MenuBarTrayTile> tiles{
        {MenuBarRenderItem::single(std::nullopt, QStringLiteral("23%")), std::nullopt, false},
        {MenuBarRenderItem::single(std::nullopt, QStringLiteral("61%")), MenuBarMetric::memory, false}};
    const TrayInk ink{QColor(Qt::black), QColor(Qt::white), QColor(Qt::white)};
    const QColor glyphColours[] = {
        ink.ink, MenuBarImageRenderer::trayTint(MenuBarMetric::memory, ink.ink, ink.backdrop, TrayInk::haloContrast)};
    for (size_t index = 0; index < tiles.size(); ++index) {
        for (const int side : {16, 22, 32}) {
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(std::to_string(index) + ": " + std::to_string(side) + "@" + std::to_string(ratio));
                const QImage plain = TrayInk{ink.ink, QColor(), ink.backdrop}.draw(tiles, index, side, ratio);
                const QImage haloed = ink.draw(tiles, index, side, ratio);
                ASSERT_EQ(haloed.size(), plain.size());
                EXPECT_EQ(haloed.devicePixelRatio(), plain.devicePixelRatio());
                const auto cover = [&](int x, int y) { return plain.valid(x, y) ? plain.pixelColor(x, y).alphaF() : 0; };
                const auto glyph = [&](int x, int y) { return cover(x, y) >= 0.8f; };
                int glyphs = 0, ringed = 0;
                for (int y = 0; y < plain.height(); ++y) {
                    for (int x = 0; x < plain.width(); ++x) {
                        const QColor shown = haloed.pixelColor(x, y);
                        if (glyph(x, y)) {
                            ++glyphs;
                            // The glyph over an opaque outline.
                            const float a = cover(x, y);
                            const QColor& g = glyphColours[index];
                            const auto mix = [&](int c, int o) { return a * float(c) + (1 - a) * float(o); };
                            EXPECT_GT(shown.alpha(), 245) << x << "," << y;
                            EXPECT_NEAR(shown.red(), mix(g.red(), 255), 12) << x << "," << y;
                            EXPECT_NEAR(shown.green(), mix(g.green(), 255), 12) << x << "," << y;
                            EXPECT_NEAR(shown.blue(), mix(g.blue(), 255), 12) << x << "," << y;
                            continue;
                        }
                        if (cover(x, y) >= 0.2f) continue;
                        if (!glyph(x - 1, y) && !glyph(x + 1, y) && !glyph(x, y - 1) && !glyph(x, y + 1)) continue;
                        ++ringed;
                        EXPECT_GT(shown.alpha(), 150) << x << "," << y;
                        EXPECT_GT(shown.lightness(), 190) << x << "," << y;
                    }
                }
                EXPECT_GT(glyphs, 0);
                EXPECT_GT(ringed, 0);
            }
        }
    }
}

// A tray over a label of the network rate and CPU, without a popover.
struct TrayFixture : testing::Test {
    TrayFixture() {
        defaults->setValue(MenuBarMetricsSelection::storageKey, QStringLiteral("network,cpu"));
        HealthReport report;
        report.cpu.percent = 37;
        report.net = NetRate{2.5 * 1048576, 1024};
        state.update(report);
    }
    QApplication& application = app();  // before the widgets below
    std::unique_ptr<platform::DefaultsStore> defaults = platform::makeMemoryDefaults();
    MenuBarMetricsSelection selection{*defaults};
    MenuBarState state{selection};
    TrayController tray{state, [] { return nullptr; }};

    // A row of the CPU's, memory's and the health score's squares.
    TrayIconRow& rowOfThree(const HealthReport& report) {
        state.setMetrics({MenuBarMetric::cpu, MenuBarMetric::memory, MenuBarMetric::healthScore}, report);
        return tray.row();
    }
};

// A tray scales whatever picture it gets to its icon's size: each icon of the row holds its square
// drawn for each usual size at 1x and 2x, so the few pixels stay sharp. Every icon's tooltip holds
// the whole label.
TEST_F(TrayFixture, TheIconIsDrawnForEachTraySizeAndPixelRatio) {
    const TrayInk ink = tray.ink();
    ASSERT_EQ(tray.row().count(), 2);
    for (int index = 0; index < 2; ++index) {
        for (const int side : {16, 22, 24, 32}) {
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(std::to_string(index) + ": " + std::to_string(side) + "@" + std::to_string(ratio));
                const QImage shown = tray.row().icon(index).icon().pixmap(QSize(side, side), ratio).toImage();
                const QImage drawn = ink.draw(state.trayTiles(), static_cast<size_t>(index), side, ratio);
                EXPECT_EQ(shown.size(), drawn.size());
                EXPECT_TRUE(shown.convertToFormat(drawn.format()) == drawn);
            }
        }
        EXPECT_EQ(tray.row().icon(index).toolTip(), state.labelText());
    }
    EXPECT_TRUE(state.labelText().contains(QStringLiteral("37%")));
}

// One icon per square: the row grows and shrinks at its end as the style and the metrics change,
// the lead icon stays, and a click on any icon opens the same panel and shares the same menu.
TEST_F(TrayFixture, TheRowHasAnIconPerSquareAndAnyOfThemOpensThePanel) {
    QSystemTrayIcon* const lead = &tray.icon();
    HealthReport report;
    report.cpu.percent = 37;
    state.setStyle(MenuBarStyle::inline_, report);
    ASSERT_EQ(tray.row().count(), 3);
    state.toggleMetric(MenuBarMetric::healthScore, report);
    state.toggleMetric(MenuBarMetric::memory, report);
    ASSERT_EQ(tray.row().count(), 5);
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(tray.row().icon(index).contextMenu(), tray.icon().contextMenu()) << index;
    emit tray.row().icon(4).activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(tray.panel().isVisible());
    tray.panel().hide();

    state.setStyle(MenuBarStyle::stacked, report);
    state.setMetrics({MenuBarMetric::cpu}, report);
    EXPECT_EQ(tray.row().count(), 1);
    EXPECT_EQ(&tray.row().icon(0), lead);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The summed difference of every channel of every pixel; images of other sizes are far apart.
int64_t imageDistance(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size()) return std::numeric_limits<int64_t>::max() / 8;
    int64_t sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            for (const int shift : {0, 8, 16, 24}) sum += std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff));
        }
    return sum;
}

constexpr int blankSquare = -2;

// Which square each icon of the row shows, from its picture at 22 px: the nearest drawing by pixels,
// by a clear margin (QImage's own comparison also weighs what the icon's copy carries beside its
// pixels, which varies with the fonts in use); -1 where none is clearly nearest, blankSquare where
// the picture is clear throughout.
std::vector<int> tilesShown(TrayController& tray, const MenuBarState& state) {
    std::vector<int> shown;
    for (int index = 0; index < tray.row().count(); ++index) {
        const QImage a = tray.row().icon(index).icon().pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        bool clearThroughout = !a.isNull();
        for (int y = 0; y < a.height() && clearThroughout; ++y)
            for (int x = 0; x < a.width() && clearThroughout; ++x) clearThroughout = qAlpha(a.pixel(x, y)) == 0;
        if (clearThroughout) {
            shown.push_back(blankSquare);
            continue;
        }
        std::vector<int64_t> distance;
        for (size_t tile = 0; tile < state.trayTiles().size(); ++tile)
            distance.push_back(imageDistance(a, tray.ink().draw(state.trayTiles(), tile, 22, 1.0)));
        const auto best = std::min_element(distance.begin(), distance.end());
        bool clear = true;
        for (auto other = distance.begin(); other != distance.end(); ++other)
            clear = clear && (other == best || *other > 4 * *best);
        shown.push_back(clear ? static_cast<int>(best - distance.begin()) : -1);
    }
    return shown;
}

// The squares read left to right (top to bottom) whichever end of the row the tray puts a new icon
// at; before the tray says where the icons are, and when it says nothing new, the order stays.
TEST_F(TrayFixture, TheSquaresReadInTheRowsOrderWhereverTheTrayPutsNewIcons) {
    HealthReport report;
    report.cpu.percent = 37;
    TrayIconRow& row = rowOfThree(report);
    ASSERT_EQ(row.count(), 3);
    const auto shownTiles = [&] { return tilesShown(tray, state); };
    // Icon places by index: the lead at the right and each later icon left of it, as trayer does.
    std::vector<std::optional<QRect>> places;
    const auto placeOf = [&](const QSystemTrayIcon& icon) -> std::optional<QRect> {
        for (size_t index = 0; index < places.size(); ++index)
            if (&row.icon(static_cast<int>(index)) == &icon) return places[index];
        return std::nullopt;
    };
    EXPECT_EQ(shownTiles(), (std::vector<int>{0, 1, 2}));
    row.followPlaces(placeOf);
    EXPECT_EQ(shownTiles(), (std::vector<int>{0, 1, 2}));

    struct Case {
        const char* tray;
        std::vector<std::optional<QRect>> places;
        std::vector<int> tiles;  // by icon
    };
    const Case cases[] = {
        {"new icons before the others", {QRect(1257, 1, 22, 22), QRect(1235, 1, 22, 22), QRect(1213, 1, 22, 22)}, {2, 1, 0}},
        {"the next icon not yet placed", {QRect(1257, 1, 22, 22), std::nullopt, QRect(1213, 1, 22, 22)}, {2, 1, 0}},
        {"new icons after the others", {QRect(1213, 1, 22, 22), QRect(1235, 1, 22, 22), QRect(1257, 1, 22, 22)}, {0, 1, 2}},
        {"a vertical tray, new icons above", {QRect(0, 700, 24, 24), QRect(0, 676, 24, 24), QRect(0, 652, 24, 24)}, {2, 1, 0}},
        {"a vertical tray, new icons below", {QRect(0, 652, 24, 24), QRect(0, 676, 24, 24), QRect(0, 700, 24, 24)}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tray);
        places = c.places;
        row.followPlaces(placeOf);
        EXPECT_EQ(shownTiles(), c.tiles);
    }

    // Learnt once, it holds as the row grows: the new square's icon goes where the tray puts it.
    places = cases[0].places;
    row.followPlaces(placeOf);
    state.toggleMetric(MenuBarMetric::network, report);
    ASSERT_EQ(row.count(), 4);
    EXPECT_EQ(shownTiles(), (std::vector<int>{3, 2, 1, 0}));

    // On the shared line every square is drawn from the whole line, yet each shows its own value:
    // a tray that turns out to add icons the other way round still reverses them.
    state.setStyle(MenuBarStyle::inline_, report);
    places = cases[2].places;
    places.push_back(QRect(1279, 1, 22, 22));
    places.push_back(QRect(1301, 1, 22, 22));
    row.followPlaces(placeOf);
    const int count = row.count();
    ASSERT_GE(count, 4);
    std::vector<int> forwards(static_cast<size_t>(count));
    std::iota(forwards.begin(), forwards.end(), 0);
    EXPECT_EQ(shownTiles(), forwards);
    places = {QRect(1301, 1, 22, 22), QRect(1279, 1, 22, 22), QRect(1257, 1, 22, 22), QRect(1235, 1, 22, 22),
              QRect(1213, 1, 22, 22)};
    row.followPlaces(placeOf);
    EXPECT_EQ(shownTiles(), std::vector<int>(forwards.rbegin(), forwards.rend()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Whether every icon of the row shows its square of the tray's tiles in `ink` at `side` px. As the
// icon keeps it: premultiplied. A translucent ink's edges may come out a few levels of coverage apart
// between two drawings; light and dark ink differ by far more.
bool showsInk(TrayController& tray, const MenuBarState& state, int side, const TrayInk& ink) {
    if (tray.row().count() != static_cast<int>(state.trayTiles().size())) return false;
    for (int index = 0; index < tray.row().count(); ++index) {
        const QImage a = tray.row().icon(index).icon().pixmap(QSize(side, side), 1.0).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        const QImage b = ink.draw(state.trayTiles(), static_cast<size_t>(index), side, 1.0)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (a.size() != b.size()) return false;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                for (const int shift : {0, 8, 16, 24})
                    if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 8) return false;
            }
        }
    }
    return true;
}

// Until a tray has taken the icon in, nothing on screen says what the tray looks like: the
// background is read only where the icon is, once it kept its place for a look (so the tray has
// drawn it there), again when it moves, and every 30 s there. The picture is drawn at the placed
// side only; a new value of the label reads nothing.
TEST_F(TrayFixture, TheBackgroundIsReadWhereTheTrayPlacedTheIcon) {
    std::optional<QRect> place;
    std::vector<QRect> readAt;
    std::optional<QColor> background = QColor(Qt::black);
    tray.setTrayReaders([&](const QSystemTrayIcon&) { return place; },
                        [&](const QRect& at) {
                            readAt.push_back(at);
                            return background;
                        });
    // The sizes every icon of the row is offered at; all of them the same.
    const auto sizes = [&] {
        std::set<std::pair<int, int>> out;
        for (const QSize& size : tray.icon().icon().availableSizes()) out.emplace(size.width(), size.height());
        for (int index = 1; index < tray.row().count(); ++index) {
            std::set<std::pair<int, int>> other;
            for (const QSize& size : tray.row().icon(index).icon().availableSizes())
                other.emplace(size.width(), size.height());
            if (other != out) return std::set<std::pair<int, int>>{};
        }
        return out;
    };
    const TrayInk unknown = TrayInk::choose(std::nullopt, platform::ColorScheme::unknown, QApplication::palette());
    const TrayInk light = TrayInk::choose(QColor(Qt::black), platform::ColorScheme::unknown, QApplication::palette());
    const TrayInk dark = TrayInk::choose(QColor(Qt::white), platform::ColorScheme::unknown, QApplication::palette());

    // Shown at the screen's corner, not yet in the tray: nothing is read.
    for (int look = 0; look < 3; ++look) tray.checkPlacement();
    EXPECT_TRUE(readAt.empty());
    EXPECT_EQ(tray.ink(), unknown);
    EXPECT_TRUE(showsInk(tray, state, 22, unknown));

    // Taken in: drawn at its side at once, read at the next look where it sits.
    place = QRect(1257, 1, 22, 22);
    tray.checkPlacement();
    EXPECT_TRUE(readAt.empty());
    EXPECT_EQ(sizes(), (std::set<std::pair<int, int>>{{22, 22}, {44, 44}}));
    tray.checkPlacement();
    EXPECT_EQ(readAt, std::vector<QRect>{*place});
    EXPECT_TRUE(showsInk(tray, state, 22, light));

    HealthReport busier;
    busier.cpu.percent = 81;
    busier.net = NetRate{7.5 * 1048576, 1024};
    state.update(busier);
    EXPECT_EQ(readAt.size(), 1u);
    EXPECT_TRUE(showsInk(tray, state, 22, light));

    // The tray's theme turned light: seen within 30 s of looks, and the picture follows.
    background = QColor(Qt::white);
    for (int look = 1; look < TrayController::backgroundReadMs / TrayController::firstLookMs; ++look)
        tray.checkPlacement();
    EXPECT_EQ(readAt.size(), 1u);
    tray.checkPlacement();
    EXPECT_EQ(readAt.size(), 2u);
    EXPECT_TRUE(showsInk(tray, state, 22, dark));

    // The tray moves the icon and gives it another size: drawn at once, read where it went.
    place = QRect(1200, 0, 24, 24);
    background = QColor(Qt::black);
    tray.checkPlacement();
    EXPECT_EQ(readAt.size(), 2u);
    EXPECT_EQ(sizes(), (std::set<std::pair<int, int>>{{24, 24}, {48, 48}}));
    tray.checkPlacement();
    ASSERT_EQ(readAt.size(), 3u);
    EXPECT_EQ(readAt.back(), *place);
    EXPECT_TRUE(showsInk(tray, state, 24, light));
    EXPECT_EQ(TrayController::pictureSides(0), (std::set<int>{16, 22, 24, 32, 48}));

    // The tray is gone: what was read of it no longer counts.
    place.reset();
    tray.checkPlacement();
    EXPECT_EQ(tray.ink(), unknown);
}

// The tray's colour is read around the picture, wherever its marks and their halo reach: a row of
// squares fills the top and bottom rows of an icon, which once read as the tray's own colour.
TEST(TrayBackground, IsReadFromThePixelsThePictureLeavesBare) {
    const QColor tray(0x26, 0x26, 0x26);
    const auto shotOf = [&](const QImage& picture) {
        QImage shot(picture.size(), QImage::Format_ARGB32);
        shot.fill(tray);
        QPainter(&shot).drawImage(0, 0, picture);
        return shot;
    };
    const auto pictureWith = [](const std::vector<QRect>& inked) {
        QImage picture(22, 22, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        for (const QRect& area : inked) painter.fillRect(area, QColor(0x99, 0x99, 0x99));
        return picture;
    };
    struct Case {
        const char* picture;
        std::vector<QRect> inked;
        std::optional<QColor> read;
    };
    const Case cases[] = {
        {"a mark over a value, both reaching the edges", {QRect(0, 0, 22, 6), QRect(2, 9, 18, 4), QRect(0, 16, 22, 6)}, tray},
        {"nothing drawn", {}, tray},
        {"all of it inked", {QRect(0, 0, 22, 22)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const QImage picture = pictureWith(c.inked);
        EXPECT_EQ(TrayController::backgroundAround(shotOf(picture), picture), c.read);
    }
    // A grab at twice the pixels of the picture it shows.
    const QImage picture = pictureWith({QRect(0, 0, 22, 6), QRect(0, 16, 22, 6)});
    EXPECT_EQ(TrayController::backgroundAround(shotOf(picture).scaled(44, 44), picture), tray);
}

// Where the tray cannot be read, the picture follows the desktop's colour scheme as it changes.
TEST_F(TrayFixture, WithoutAPanelToReadThePictureFollowsTheColourScheme) {
    tray.setTrayReaders([](const QSystemTrayIcon&) { return std::optional<QRect>(); },
                        [](const QRect&) { return std::optional<QColor>(); });
    tray.checkPlacement();
    for (const auto scheme : {platform::ColorScheme::dark, platform::ColorScheme::light,
                              platform::ColorScheme::noPreference, platform::ColorScheme::dark}) {
        tray.setColorScheme(scheme);
        const TrayInk expected = TrayInk::choose(std::nullopt, scheme, QApplication::palette());
        EXPECT_EQ(tray.ink(), expected);
        EXPECT_TRUE(showsInk(tray, state, 22, expected));
    }
}

// An export's outcome told in the tray's notification: a click opens the written report, once; a
// failed export offers nothing to open.
TEST_F(TrayFixture, AClickOnTheExportNotificationOpensTheReportOnce) {
    std::vector<QString> opened;
    bool opens = true;
    tray.setReportOpener([&](const QString& path) {
        opened.push_back(path);
        return opens;
    });
    const QString report = QStringLiteral("/tmp/zq-vantorix_2024.html");
    tray.announceExport(QStringLiteral("报告已导出至: ") + report, false, report);
    emit tray.icon().messageClicked();
    emit tray.icon().messageClicked();
    EXPECT_EQ(opened, std::vector<QString>{report});

    tray.announceExport(QStringLiteral("写入报告失败: disk full"), true, std::nullopt);
    emit tray.icon().messageClicked();
    EXPECT_EQ(opened.size(), 1u);

    // A desktop that cannot open it: asked once, and the notification says so instead.
    opens = false;
    tray.announceExport(QStringLiteral("报告已导出至: ") + report, false, report);
    emit tray.icon().messageClicked();
    emit tray.icon().messageClicked();
    EXPECT_EQ(opened.size(), 2u);
}

// A tray like trayer: the lead at the right, each icon added after it left of the others.
std::optional<QRect> trayerPlace(TrayIconRow& row, const QSystemTrayIcon& icon) {
    for (int index = 0; index < row.count(); ++index)
        if (&row.icon(index) == &icon) return QRect(1257 - 22 * index, 1, 22, 22);
    return std::nullopt;
}

// A metric added long after start, when the looks are 30 s apart, shows in the tray's order as soon
// as the tray places its icon, not at the next periodic look.
TEST_F(TrayFixture, ASquareAddedLongAfterStartReadsInTheRowsOrderAtOnce) {
    HealthReport report;
    report.cpu.percent = 37;
    state.setStyle(MenuBarStyle::minimal, report);
    state.setMetrics({MenuBarMetric::cpu}, report);
    TrayIconRow& row = tray.row();
    tray.setTrayReaders([&](const QSystemTrayIcon& icon) { return trayerPlace(row, icon); },
                        [](const QRect&) { return std::optional<QColor>(QColor(0x26, 0x26, 0x26)); }, true);
    tray.show();
    for (int look = 0; look < TrayController::placingLooks; ++look) tray.checkPlacement();
    ASSERT_EQ(row.count(), 1);

    state.toggleMetric(MenuBarMetric::memory, report);
    ASSERT_EQ(row.count(), 2);
    // The new icon went left of the lead: it shows the CPU, the lead the memory.
    EXPECT_TRUE(spinUntil([&] { return tilesShown(tray, state) == std::vector<int>{1, 0}; }, 10000))
        << "the row reads backwards until the next periodic look";
    state.toggleMetric(MenuBarMetric::healthScore, report);
    EXPECT_TRUE(spinUntil([&] { return tilesShown(tray, state) == std::vector<int>{2, 1, 0}; }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A tray that restarts (a crash, a new theme or height) takes the icons in again, often at the same
// place: what was read of the old one no longer counts, and the new one is read within a look or
// two, not at the next 30 s read.
TEST_F(TrayFixture, ARestartedTrayIsReadAgainAtOnce) {
    std::optional<QColor> background = QColor(0x26, 0x26, 0x26);
    int reads = 0;
    // Each icon after the last, as a tray that adds icons at the end places them.
    const auto placeOf = [this](const QSystemTrayIcon& icon) -> std::optional<QRect> {
        for (int index = 0; index < tray.row().count(); ++index)
            if (&tray.row().icon(index) == &icon) return QRect(1213 + 22 * index, 1, 22, 22);
        return std::nullopt;
    };
    tray.setTrayReaders(placeOf,
                        [&](const QRect&) {
                            ++reads;
                            return background;
                        },
                        true);
    tray.show();
    for (int look = 0; look < TrayController::placingLooks; ++look) tray.checkPlacement();
    const TrayInk onDark = TrayInk::choose(background, platform::ColorScheme::unknown, QApplication::palette());
    ASSERT_EQ(tray.ink(), onDark);
    const int before = reads;

    background = QColor(0xe6, 0xe6, 0xe6);
    tray.trayAppeared();
    const TrayInk onLight = TrayInk::choose(background, platform::ColorScheme::unknown, QApplication::palette());
    EXPECT_TRUE(spinUntil([&] { return tray.ink() == onLight; }, 10000));
    EXPECT_EQ(reads, before + 1);
    EXPECT_TRUE(showsInk(tray, state, 22, onLight));
}

// A tray that says where it places the icons (XEmbed) has said nothing yet of which way it adds
// them while it has placed fewer than two: until then the row shows no square rather than perhaps
// the row backwards, again for a tray that took over; a tray that never places two gets the squares
// after a while all the same.
TEST_F(TrayFixture, TheSquaresWaitBlankForTheTraysDirection) {
    TrayIconRow& row = rowOfThree(HealthReport{});
    ASSERT_EQ(row.count(), 3);
    std::vector<std::optional<QRect>> places(3);
    tray.setTrayReaders(
        [&](const QSystemTrayIcon& icon) -> std::optional<QRect> {
            for (int index = 0; index < row.count(); ++index)
                if (&row.icon(index) == &icon) return places[static_cast<size_t>(index)];
            return std::nullopt;
        },
        [](const QRect&) { return std::optional<QColor>(QColor(0x26, 0x26, 0x26)); }, true);
    const auto shownTiles = [&] { return tilesShown(tray, state); };
    const std::vector<int> blank(3, blankSquare);
    tray.show();

    struct Step {
        const char* tray;
        std::vector<std::optional<QRect>> places;
        std::vector<int> tiles;  // by icon
    };
    const std::optional<QRect> none;
    const Step steps[] = {
        {"nothing placed", {none, none, none}, blank},
        {"the lead placed alone", {QRect(1257, 1, 22, 22), none, none}, blank},
        {"the second placed before it", {QRect(1257, 1, 22, 22), QRect(1235, 1, 22, 22), none}, {2, 1, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tray);
        places = step.places;
        tray.checkPlacement();
        EXPECT_EQ(shownTiles(), step.tiles);
    }

    // Another tray took over; it adds icons after the others.
    places = {none, none, none};
    tray.trayAppeared();
    EXPECT_EQ(shownTiles(), blank);
    places = {QRect(1213, 1, 22, 22), QRect(1235, 1, 22, 22), QRect(1257, 1, 22, 22)};
    EXPECT_TRUE(spinUntil([&] { return shownTiles() == std::vector<int>{0, 1, 2}; }, 10000));

    // One that places only one of them: the squares come as added once the wait is over.
    places = {QRect(1257, 1, 22, 22), none, none};
    tray.trayAppeared();
    EXPECT_EQ(shownTiles(), blank);
    EXPECT_TRUE(spinUntil([&] { return shownTiles() == std::vector<int>{0, 1, 2}; }, 10000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// In a tray that can be read (XEmbed), the desktop's scheme may say the opposite of the tray: the
// picture wears its halo, which reads on either, until the tray has been read; then the tray counts.
TEST_F(TrayFixture, InATrayThatCanBeReadTheHaloStandsUntilTheTrayIsRead) {
    std::optional<QRect> place;
    const QColor lightTray(0xe6, 0xe6, 0xe6);
    tray.setTrayReaders([&](const QSystemTrayIcon&) { return place; }, [&](const QRect&) { return lightTray; }, true);
    tray.setColorScheme(platform::ColorScheme::dark);
    const TrayInk halo = TrayInk::choose(std::nullopt, platform::ColorScheme::unknown, QApplication::palette());
    tray.checkPlacement();
    EXPECT_EQ(tray.ink(), halo) << "the scheme's light ink would vanish on this light tray";
    place = QRect(1257, 1, 22, 22);
    tray.checkPlacement();
    EXPECT_EQ(tray.ink(), halo);
    tray.checkPlacement();
    EXPECT_EQ(tray.ink(), TrayInk::choose(lightTray, platform::ColorScheme::dark, QApplication::palette()));
    EXPECT_FALSE(tray.ink().outline.isValid());
}

// A StatusNotifier host with no colour scheme to go by (waybar on a stock sway) takes the largest
// picture offered, at most 64 px, and scales it to its bar's 22: the halo and the glyphs keep their
// weight, so the picture stands out from a light bar and a dark one about as the one drawn at 22.
TEST_F(TrayFixture, ThePictureAHostScalesDownStandsOutAsTheOneDrawnForItsSize) {
    tray.setTrayReaders([](const QSystemTrayIcon&) { return std::optional<QRect>(); },
                        [](const QRect&) { return std::optional<QColor>(); });
    tray.setColorScheme(platform::ColorScheme::noPreference);
    ASSERT_TRUE(tray.ink().outline.isValid());
    for (int index = 0; index < tray.row().count(); ++index) {
        const QIcon icon = tray.row().icon(index).icon();
        QSize largest;
        for (const QSize& size : icon.availableSizes())
            if (size.width() <= 64 && size.width() > largest.width()) largest = size;
        ASSERT_TRUE(largest.isValid());
        const QImage scaled = icon.pixmap(largest).toImage().scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage drawn = tray.ink().draw(state.trayTiles(), static_cast<size_t>(index), 22, 1.0);
        for (const QColor& bar : {QColor(0x22, 0x22, 0x22), QColor(0xe5, 0xe5, 0xe5)}) {
            SCOPED_TRACE(std::to_string(index) + " from " + std::to_string(largest.width()) + " px on " +
                         bar.name().toStdString());
            EXPECT_GE(standingOut(scaled, bar) * 10, standingOut(drawn, bar) * 6);
        }
    }
}

// How the glyphs of `picture` (drawn with `glyphs` alone beside it, both as the host shows them)
// stand out on `bar`: the colour of their strokes' cores (the median of the pixels the glyphs
// mostly cover), and its contrast with each bare pixel bordering a core pixel, lowest first.
struct StrokeBorders {
    QColor stroke;
    std::vector<double> contrasts;
};
StrokeBorders strokeBorders(const QImage& picture, const QImage& glyphs, const QColor& bar) {
    QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(bar);
    QPainter(&shown).drawImage(0, 0, picture);
    const QImage cover = glyphs.convertToFormat(QImage::Format_ARGB32);
    const auto alpha = [&](QPoint at) { return cover.valid(at) ? qAlpha(cover.pixel(at)) : 0; };
    std::vector<QPoint> cores, borders;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            if (alpha({x, y}) < 153) continue;
            cores.emplace_back(x, y);
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                if (shown.valid(QPoint(x, y) + step) && alpha(QPoint(x, y) + step) < 64) borders.push_back(QPoint(x, y) + step);
        }
    StrokeBorders out;
    if (cores.empty()) return out;
    std::vector<QColor> colours;
    for (const QPoint at : cores) colours.push_back(shown.pixelColor(at));
    const auto middle = colours.begin() + static_cast<std::ptrdiff_t>(colours.size() / 2);
    std::nth_element(colours.begin(), middle, colours.end(),
                     [](const QColor& a, const QColor& b) { return a.lightnessF() < b.lightnessF(); });
    out.stroke = *middle;
    for (const QPoint at : borders) out.contrasts.push_back(MenuBarImageRenderer::contrastRatio(out.stroke, shown.pixelColor(at)));
    std::sort(out.contrasts.begin(), out.contrasts.end());
    return out;
}

// On a bar the app cannot learn (no portal preference, nothing to read), the haloed picture reads
// on a light, a mid-grey and a dark bar, at the sizes hosts show it: drawn for that size (an XEmbed
// tray paints it so) or the largest picture offered scaled down to it (a StatusNotifier host such as
// waybar). Its ink stands at least 3:1 from what borders each stroke, and the halo is wide enough
// that the border is the halo, not the bar: almost every stroke pixel keeps that contrast with each
// bare pixel beside it. For the plain ink and every metric's colour, under a light and a dark palette.
TEST(TrayInk, TheHaloCarriesTheInkOnAnyBar) {
    app();
    QPalette lightPalette;
    lightPalette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QPalette darkPalette;
    darkPalette.setColor(QPalette::WindowText, QColor(232, 232, 232));
    std::vector<std::pair<std::string, MenuBarTrayTile>> tiles{
        {"stacked", {MenuBarRenderItem::stacked(std::nullopt, QStringLiteral("M"), QStringLiteral("61%")), std::nullopt, false}}};
    for (const MenuBarMetric metric : allMenuBarMetrics)
        tiles.push_back({rawValue(metric).toStdString(),
                         {MenuBarRenderItem::single(std::nullopt, QStringLiteral("88%")), metric, false}});
    const QColor bars[] = {QColor(0xf0, 0xf0, 0xf0), QColor(0x80, 0x80, 0x80), QColor(0x20, 0x20, 0x20)};
    // What a person would look at: each picture scaled down from the largest, on each bar, enlarged;
    // a row per palette and bar.
    constexpr int zoom = 4, cell = 36;
    QImage sheet(static_cast<int>(tiles.size()) * 3 * cell * zoom, 6 * cell * zoom, QImage::Format_ARGB32);
    QPainter sheetPainter(&sheet);
    int sheetTop = 0;
    for (const QPalette* palette : {&lightPalette, &darkPalette}) {
        const TrayInk ink = TrayInk::choose(std::nullopt, platform::ColorScheme::noPreference, *palette);
        ASSERT_TRUE(ink.outline.isValid());
        const TrayInk bare{ink.ink, QColor(), ink.backdrop};
        int sheetLeft = 0;
        for (const auto& [name, tile] : tiles) {
            const std::vector<MenuBarTrayTile> row{tile};
            for (const int side : {16, 22, 32}) {
                const auto scaled = [&](const TrayInk& with) {
                    return with.draw(row, 0, 64, 1.0).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                };
                const struct {
                    const char* how;
                    QImage picture, glyphs;
                } shows[] = {{"drawn", ink.draw(row, 0, side, 1.0), bare.draw(row, 0, side, 1.0)},
                             {"scaled from 64", scaled(ink), scaled(bare)}};
                for (int bar = 0; bar < 3; ++bar) {
                    const QRect at(sheetLeft, sheetTop + bar * cell * zoom, cell * zoom, cell * zoom);
                    sheetPainter.fillRect(at, bars[bar]);
                    sheetPainter.drawImage(QRect(at.topLeft() + QPoint(2, 2) * zoom, shows[1].picture.size() * zoom),
                                           shows[1].picture);
                }
                sheetLeft += cell * zoom;
                for (const auto& show : shows) {
                    for (const QColor& bar : bars) {
                        SCOPED_TRACE(name + " " + show.how + " to " + std::to_string(side) + " px on " + bar.name().toStdString() +
                                     (palette == &lightPalette ? ", light palette" : ", dark palette"));
                        const StrokeBorders seen = strokeBorders(show.picture, show.glyphs, bar);
                        ASSERT_GE(seen.contrasts.size(), 20u);
                        const double median = seen.contrasts[seen.contrasts.size() / 2];
                        const double low = seen.contrasts[seen.contrasts.size() / 10];
                        EXPECT_GE(median, 3.0);
                        EXPECT_GE(low, 3.0);
                    }
                }
            }
        }
        sheetTop += 3 * cell * zoom;
    }
    sheetPainter.end();
    EXPECT_TRUE(sheet.save(QStringLiteral(VANTORIX_TEST_OUTPUT "/tray_halo_bars.png")));
}

// Every metric's colour stands out from the tray it is drawn on by at least 3:1, on light trays
// and dark ones: the light or the dark shade of it, as dark or light as the tray needs.
TEST(TrayInk, MetricColoursStandOutFromTheirTray) {
    app();
    const QColor trays[] = {QColor(Qt::white), QColor(229, 229, 229), QColor(0xdc, 0xda, 0xd5), QColor(190, 190, 190),
                            QColor(90, 90, 90), QColor(48, 48, 48), QColor(0x26, 0x26, 0x26), QColor(Qt::black)};
    for (const QColor& tray : trays) {
        const TrayInk ink = TrayInk::choose(tray, platform::ColorScheme::unknown, QApplication::palette());
        for (const MenuBarMetric metric : allMenuBarMetrics) {
            SCOPED_TRACE(tray.name().toStdString() + " " + rawValue(metric).toStdString());
            const std::vector<MenuBarTrayTile> tiles{
                {MenuBarRenderItem::single(std::nullopt, QStringLiteral("88%")), metric, false}};
            // The colour of the glyphs' wholly covered pixels, over the tray.
            const QImage picture = ink.draw(tiles, 0, 32, 1.0).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
            shown.fill(tray);
            QPainter(&shown).drawImage(0, 0, picture);
            std::vector<QColor> glyph;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (qAlpha(picture.pixel(x, y)) == 255) glyph.push_back(shown.pixelColor(x, y));
            ASSERT_FALSE(glyph.empty());
            const auto middle = glyph.begin() + static_cast<std::ptrdiff_t>(glyph.size() / 2);
            std::nth_element(glyph.begin(), middle, glyph.end(),
                             [](const QColor& a, const QColor& b) { return a.lightnessF() < b.lightnessF(); });
            EXPECT_GE(MenuBarImageRenderer::contrastRatio(*middle, tray), 3.0) << middle->name().toStdString();
        }
    }
}

// Never invisible: the icons are made once a tray can take them (a watcher alone cannot), and from
// the end of the grace, at every moment, an icon a tray has taken is there or the main window
// shows; closing the window hides it only while an icon is taken, and otherwise quits. Each scenario
// plays what the trays do (a watcher without a host is no tray yet) and the user's closes, step by
// step, against the window the stand-in shows.
TEST(TrayStandIn, AnIconOrTheMainWindowIsAlwaysThere) {
    app();
    using Why = TrayStandIn::Why;
    enum Event {
        nothing,   // a watcher without a host: no tray yet
        tray,      // a tray that can take icons (an XEmbed tray, or a watcher with a host)
        taken,     // it has taken an icon of ours
        untaken,   // it is there, but lost our icon (a host unregistered, the icon's window gone)
        lost,      // it went away
        graceEnd,  // the grace after start runs out
        closed,    // the user closes the main window
    };
    struct Step {
        Event event;
        bool shown;                   // the main window, after the step
        std::optional<Why> standsIn;  // why it was shown at this step
    };
    struct Scenario {
        const char* what;
        std::vector<Step> steps;
        bool iconsMade;
        bool quit;
    };
    const Scenario scenarios[] = {
        {"no tray ever", {{nothing, false, {}}, {graceEnd, true, Why::noTray}, {closed, false, {}}}, false, true},
        {"an X tray late, within the grace", {{tray, false, {}}, {taken, false, {}}, {graceEnd, false, {}}}, true, false},
        {"a tray after the grace: the window stays, and then hides on close",
         {{graceEnd, true, Why::noTray}, {tray, true, {}}, {taken, true, {}}, {closed, false, {}}},
         true,
         false},
        {"a watcher late with a late host, within the grace",
         {{nothing, false, {}}, {tray, false, {}}, {taken, false, {}}, {graceEnd, false, {}}, {closed, false, {}}},
         true,
         false},
        {"a watcher whose host comes after the grace",
         {{nothing, false, {}}, {graceEnd, true, Why::noTray}, {tray, true, {}}, {taken, true, {}}, {closed, false, {}}},
         true,
         false},
        {"the watcher goes and comes back, its host a moment later",
         {{tray, false, {}}, {taken, false, {}}, {graceEnd, false, {}}, {lost, true, Why::trayLost}, {nothing, true, {}},
          {tray, true, {}}, {taken, true, {}}, {closed, false, {}}},
         true,
         false},
        {"a tray that never takes the icons",
         {{tray, false, {}}, {graceEnd, true, Why::notTaken}, {closed, false, {}}},
         true,
         true},
        {"an X tray that restarts after the grace, then goes for good",
         {{tray, false, {}}, {taken, false, {}}, {graceEnd, false, {}}, {lost, true, Why::trayLost}, {tray, true, {}},
          {taken, true, {}}, {closed, false, {}}, {lost, true, Why::trayLost}, {closed, false, {}}},
         true,
         true},
        // The line tells a tray that had the icons from one that never took them, whether or not a
        // tray is still there as it lets them go.
        {"the host lets the icon go while the watcher stays",
         {{tray, false, {}}, {taken, false, {}}, {graceEnd, false, {}}, {untaken, true, Why::trayLost}, {taken, true, {}}},
         true,
         false},
        {"an X tray lets the icons go a moment before it goes, after the grace",
         {{tray, false, {}}, {taken, false, {}}, {graceEnd, false, {}}, {untaken, true, Why::trayLost}, {lost, true, {}}},
         true,
         false},
        {"the icons taken and let go within the grace, the tray still there at its end",
         {{tray, false, {}}, {taken, false, {}}, {untaken, false, {}}, {graceEnd, true, Why::trayLost}},
         true,
         false},
        {"a tray that came and went without taking the icons",
         {{tray, false, {}}, {lost, false, {}}, {graceEnd, true, Why::trayLost}},
         true,
         false},
        {"the tray goes within the grace",
         {{tray, false, {}}, {taken, false, {}}, {lost, false, {}}, {graceEnd, true, Why::trayLost}},
         true,
         false},
        {"closed within the grace while no icon is taken",
         {{tray, false, {}}, {closed, false, {}}},
         true,
         true},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        bool shown = false, quit = false, made = false, taken = false;
        std::vector<Why> reasons;
        TrayStandIn standIn({[&] { made = true; }, [&](Why why) {
                                 reasons.push_back(why);
                                 shown = true;
                             }},
                            50);
        const QTimer* grace = standIn.findChild<QTimer*>(QStringLiteral("grace"));
        ASSERT_TRUE(grace);
        const auto graceOver = [grace] { return !grace->isActive(); };
        size_t stepNumber = 0;
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE("step " + std::to_string(++stepNumber));
            const size_t before = reasons.size();
            switch (step.event) {
            case nothing:
            case lost: standIn.update(false, taken = false); break;
            case tray:
            case untaken: standIn.update(true, taken = false); break;
            case Event::taken: standIn.update(true, taken = true); break;
            case graceEnd: ASSERT_TRUE(spinUntil(graceOver)); break;
            case closed:
                // As the window controller has it: hidden while an icon is taken, else the app quits.
                shown = false;
                quit = quit || !taken;
                break;
            }
            EXPECT_EQ(shown, step.shown);
            if (step.standsIn) {
                ASSERT_EQ(reasons.size(), before + 1);
                EXPECT_EQ(reasons.back(), *step.standsIn);
            } else {
                EXPECT_EQ(reasons.size(), before) << "the window stood in again";
            }
            if (graceOver() && !quit) {
                EXPECT_TRUE(shown || taken) << "nothing on screen";
            }
        }
        EXPECT_EQ(made, scenario.iconsMade);
        EXPECT_EQ(quit, scenario.quit);
    }
}

// The main window a tray move finds on screen: one the user opened stays, in this run and the new
// one; one the app showed for the icons goes again as soon as an icon is held, whether the move
// came before the grace (the window woke for the move) or after it (it stood in first, the tray
// letting the icons go a moment before it went), and in the new run it only stands in again.
TEST(StandInWindow, OnlyTheUsersWindowOutlivesTheIconsComingBack) {
    enum Event {
        userOpens,     // a wake of the user's
        standsIn,      // shown for the icons, no move coming
        movesWake,     // shown for the icons while a move is coming (a new run's bridge too)
        moveComes,     // the icons' tray is gone and one of the other kind is there
        moveOff,       // the move put off (the minute) or refused
        closed,        // the user closed it while an icon was held
    };
    const struct {
        const char* what;
        std::vector<Event> events;
        bool goes;      // once an icon is held again
        bool usersOwn;  // what a new run is told
    } cases[] = {
        {"the move before the grace", {movesWake}, true, false},
        {"the move after the grace: the stand-in first", {standsIn, moveComes}, true, false},
        {"a stand-in with no move: a late tray takes the icons", {standsIn}, false, false},
        {"the new run's bridge past the new run's grace", {movesWake, standsIn}, true, false},
        {"a move put off, then made", {movesWake, moveOff, moveComes}, true, false},
        {"a move put off: the window stays", {movesWake, moveOff}, false, false},
        {"the user's own window through a move", {userOpens, standsIn, moveComes}, false, true},
        {"the user takes the bridge", {movesWake, userOpens}, false, true},
        {"the user's window closed, then the tray goes", {userOpens, closed, movesWake}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInWindow window;
        bool onScreen = false;
        for (const Event event : c.events) {
            switch (event) {
            case userOpens: window.openedByUser(); break;
            case standsIn: window.shownForTray(onScreen, false); break;
            case movesWake: window.shownForTray(onScreen, true); break;
            case moveComes: window.moveComing(); break;
            case moveOff: window.moveOff(); break;
            case closed: onScreen = false; continue;
            }
            onScreen = true;
        }
        EXPECT_EQ(window.goesWhenHeld(), c.goes);
        EXPECT_EQ(window.usersOwn(), c.usersOwn);
    }
}

// What a new run is given: the arguments as given, less the first run's --show-window (the program's
// name stays whatever it is), the environment less the switch's variable and the handover of the
// run before, and this run's handover: the windows open now and the last tray move.
TEST(Relaunch, TheNewRunGetsTheWindowsOpenAndNeverTheShowWindowSwitch) {
    const std::vector<std::string> environment = {
        "PATH=/bin",       "VANTORIX_SHOW_WINDOW=1", "VANTORIX_SHOW_WINDOWS=kept", "VANTORIX_RELAUNCHED_WITH=main",
        "VANTORIX_LAST_TRAY_MOVE=5", "VANTORIX_NEW_RUN_PROBE=1", "VANTORIX_SINGLE_COPY_FD=7",
        "VANTORIX_NEW_RUN_HELD_SIGNALS=1,15"};
    const platform::newrun::Launch launch =
        Relaunch::launchFor({"--show-window", "-platform", "xcb", "--show-window"}, environment,
                            {Relaunch::timelineWindow, Relaunch::bridgeWindow}, 1234);
    EXPECT_EQ(launch.arguments, (std::vector<std::string>{"--show-window", "-platform", "xcb"}));
    EXPECT_EQ(launch.environment,
              (std::vector<std::string>{"PATH=/bin", "VANTORIX_SHOW_WINDOWS=kept", "VANTORIX_RELAUNCHED_WITH=timeline,bridge",
                                        "VANTORIX_LAST_TRAY_MOVE=1234"}));
    // No window open and no move yet: the new run still knows it is one.
    EXPECT_EQ(Relaunch::launchFor({"vantorix"}, {}, {}, std::nullopt).environment,
              std::vector<std::string>{"VANTORIX_RELAUNCHED_WITH="});
}

// At most one tray move a minute, counted on the boot clock across the runs it starts.
TEST(Relaunch, ATrayMoveWaitsForTheMinuteSinceTheLast) {
    using std::chrono::milliseconds;
    const std::int64_t now = 500000;
    EXPECT_EQ(Relaunch::untilMoveAllowed(std::nullopt, now), milliseconds(0));
    EXPECT_EQ(Relaunch::untilMoveAllowed(now, now), milliseconds(60000));
    EXPECT_EQ(Relaunch::untilMoveAllowed(now - 10000, now), milliseconds(50000));
    EXPECT_EQ(Relaunch::untilMoveAllowed(now - 60000, now), milliseconds(0));
    EXPECT_EQ(Relaunch::untilMoveAllowed(now + 5, now), milliseconds(0));  // not this boot's
}

// A tray move whose trial start ran out of time (a busy machine) is tried again once the minute since
// that move allows; one the system refused is not, since it would fail again.
TEST(Relaunch, AMoveWhoseTrialRanOutOfTimeIsTriedAgainWhenTheMinuteAllows) {
    using std::chrono::milliseconds;
    const std::int64_t now = 500000;
    const platform::newrun::TrialFailure late{QStringLiteral("the program did not start within 10 s"), true};
    const platform::newrun::TrialFailure refused{QStringLiteral("Permission denied"), false};
    EXPECT_EQ(Relaunch::moveRetryAfter(late, now - 10000, now), milliseconds(50000));
    EXPECT_EQ(Relaunch::moveRetryAfter(late, now - 60000, now), milliseconds(0));
    EXPECT_EQ(Relaunch::moveRetryAfter(refused, now - 10000, now), std::nullopt);
}

// One rule for every way the main window leaves the screen: while a tray holds an icon of ours it
// only hides (the icon brings it back); while none does, it closes and the app is told, to quit with
// its line. A change of language rebuilds the window's content and never takes it off the screen.
TEST(CloseRule, EveryWayOutHidesWhileAnIconIsHeldAndOtherwiseQuits) {
    app();
    enum class Way { close, ctrlW, windowManager, language };
    const struct {
        const char* what;
        Way way;
    } ways[] = {
        {"QWidget::close", Way::close},
        {"Ctrl+W", Way::ctrlW},
        {"the window manager's close (its button, Alt+F4)", Way::windowManager},
        {"a change of language", Way::language},
    };
    auto defaults = platform::makeMemoryDefaults();
    MenuBarMetricsSelection selection(*defaults);
    MenuBarState state(selection);
    LanguageController& language = LanguageController::shared();
    const AppLanguage chosen = language.selection();
    for (const auto& w : ways) {
        for (const bool iconHeld : {true, false}) {
            SCOPED_TRACE(std::string(w.what) + (iconHeld ? ", an icon held" : ", no icon held"));
            VantoWindowController controller;
            int closedForGood = 0;
            QObject::connect(&controller, &VantoWindowController::closedWithoutHiding, [&] { ++closedForGood; });
            DashboardWindow window(state);
            controller.attach(&window);
            controller.setHideOnClose(iconHeld);
            controller.wake();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

            switch (w.way) {
            case Way::close: window.close(); break;
            case Way::ctrlW: QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier); break;
            case Way::windowManager: {
                QCloseEvent event;
                QCoreApplication::sendEvent(window.windowHandle(), &event);
                break;
            }
            case Way::language:
                language.select(language.effective() == AppLanguage::en ? AppLanguage::de : AppLanguage::en);
                QCoreApplication::processEvents();
                break;
            }

            if (w.way == Way::language) {
                EXPECT_TRUE(window.isVisible());
                EXPECT_EQ(closedForGood, 0);
            } else {
                EXPECT_FALSE(window.isVisible());
                EXPECT_EQ(closedForGood, iconHeld ? 0 : 1);
                // Hidden, it comes back with the next wake; closed for good, the app quits.
                if (iconHeld) {
                    controller.wake();
                    EXPECT_TRUE(window.isVisible());
                }
            }
        }
    }
    language.select(chosen);
}

// Every item of the tray's menu, submenus' included, in order.
std::vector<QAction*> allItems(const QMenu& menu) {
    std::vector<QAction*> out;
    for (QAction* item : menu.actions()) {
        out.push_back(item);
        if (item->menu()) {
            const std::vector<QAction*> inner = allItems(*item->menu());
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

// A StatusNotifier host reads the menu before it asks to show it, keeps what it read, and Qt's export
// keeps every item it ever had: the menu is whole from the start and its items stay the same ones
// through toggles and changes of language and style; their texts and marks follow in place, also
// while it is open.
TEST(TrayController, TheMenuIsWholeFromTheStartAndChangesInPlace) {
    app();
    std::unique_ptr<platform::DefaultsStore> defaults = platform::makeMemoryDefaults();
    MenuBarMetricsSelection selection{*defaults};
    MenuBarState state{selection};
    HealthReport report;
    report.cpu.percent = 12;
    state.update(report);
    PopoverSettingsMenu::Commands commands;
    commands.toggleMetric = [&](MenuBarMetric metric) { state.toggleMetric(metric, report); };
    commands.setStyle = [&](MenuBarStyle style) { state.setStyle(style, report); };
    LanguageController& language = LanguageController::shared();
    const AppLanguage before = language.selection();
    language.select(AppLanguage::zhHans);
    TrayController tray{state, [] { return nullptr; }, commands};
    QMenu& menu = *tray.icon().contextMenu();
    const std::vector<QAction*> items = allItems(menu);
    ASSERT_EQ(items.size(), 11u + 6 + 3 + 11);
    const auto titled = [&](const QString& text) {
        for (QAction* item : allItems(menu))
            if (item->text() == text) return item;
        return static_cast<QAction*>(nullptr);
    };
    QAction* memory = titled(QStringLiteral("内存使用率"));
    ASSERT_NE(memory, nullptr);

    menu.popup(QPoint(20, 20));
    for (int click = 0; click < 2000; ++click) {
        memory->trigger();
        ASSERT_EQ(memory->isChecked(), click % 2 == 0) << click;
    }
    EXPECT_EQ(state.activeMetrics(), std::vector<MenuBarMetric>{MenuBarMetric::cpu});
    // The only metric left cannot go: its mark comes back.
    titled(QStringLiteral("CPU 使用率"))->trigger();
    EXPECT_TRUE(titled(QStringLiteral("CPU 使用率"))->isChecked());
    titled(QStringLiteral("极简"))->trigger();
    EXPECT_EQ(state.activeStyle(), MenuBarStyle::minimal);
    titled(QStringLiteral("English"))->trigger();
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(allItems(menu), items) << "items were made anew";
    EXPECT_NE(titled(QStringLiteral("Export report")), nullptr);
    EXPECT_TRUE(titled(QStringLiteral("Minimal"))->isChecked());
    EXPECT_TRUE(titled(QStringLiteral("English"))->isChecked());
    menu.hide();
    language.select(before);
}

// XWayland is Qt's xcb platform inside a Wayland session: there the pointer's position is stale and
// a popup does not close on a click elsewhere, so it is handled as Wayland.
TEST(DesktopSession, XWaylandIsHandledAsWayland) {
    const auto environment = [](std::initializer_list<std::pair<const char*, const char*>> values) {
        QProcessEnvironment env;
        for (const auto& [name, value] : values) env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return env;
    };
    EXPECT_TRUE(DesktopSession::isWayland(environment({{"WAYLAND_DISPLAY", "wayland-0"}})));
    EXPECT_TRUE(DesktopSession::isWayland(environment({{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}})));
    EXPECT_FALSE(DesktopSession::isWayland(environment({{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}})));
    EXPECT_FALSE(DesktopSession::isWayland(environment({{"WAYLAND_DISPLAY", ""}})));

    const struct {
        const char* platform;
        bool waylandSession;
        PanelStyle style;
    } cases[] = {
        {"wayland", true, PanelStyle::window},     {"wayland-egl", true, PanelStyle::window},
        {"xcb", true, PanelStyle::window},         {"xcb", false, PanelStyle::popup},
        {"offscreen", true, PanelStyle::popup},    {"offscreen", false, PanelStyle::popup},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayPanelWindow::styleFor(QString::fromLatin1(c.platform), c.waylandSession), c.style)
            << c.platform << " " << c.waylandSession;
}

TEST(TrayController, UnderWaylandThePanelIsAWindowOfItsOwnThatClosesAsAPopupDoes) {
    app();
    EXPECT_EQ(TrayPanelWindow().windowType(), Qt::Popup);

    // A parentless popup has nothing to anchor to under Wayland: the panel is a plain window.
    TrayPanelWindow panel(PanelStyle::window);
    EXPECT_EQ(panel.windowType(), Qt::Window);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    int hidden = 0;
    QObject::connect(&panel, &TrayPanelWindow::hidden, [&] { ++hidden; });
    QWidget other;
    other.show();

    // Shown without the focus (a compositor may refuse it), it stays until the focus moves on.
    panel.show();
    QApplication::setActiveWindow(&other);
    EXPECT_TRUE(panel.isVisible());
    QApplication::setActiveWindow(&panel);
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(panel.isVisible()) << "losing the focus closes it, as a click outside a popup does";
    EXPECT_EQ(hidden, 1);

    panel.show();
    QApplication::setActiveWindow(&panel);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&panel, &escape);
    EXPECT_FALSE(panel.isVisible()) << "Escape closes it";
    EXPECT_EQ(hidden, 2);
}

#include "app_shell_test.moc"
