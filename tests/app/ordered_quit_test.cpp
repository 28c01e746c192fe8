// Qt's word that the display's connection broke (it ends the process right after) takes the app's
// ordered quit instead: the steps run once, on the main thread, whichever thread of Qt's says it and
// whatever the main thread is doing, and the process ends with status 0 once they are done.

#include "app/OrderedQuit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

const char* const x11Broke = "The X11 connection broke (error 1). Did the X11 server die?";
const char* const waylandBroke = "The Wayland connection broke. Did the Wayland compositor die?";

enum class Where {
    mainThreadInTheLoop,   // xcb: the main thread's event loop finds the connection gone
    otherThreadInTheLoop,  // Wayland: Qt's event thread finds it while the loop runs
    otherThreadInTheSteps, // a logout's SIGTERM already quitting when the display goes
};

void sayFromAnotherThread(const char* message) {
    std::thread([message] { qWarning("%s", message); }).detach();
}

// Ends with status 0 only through the ordered quit after a lost display; 3 when the loss ended
// nothing, 4 when the steps ran twice or off the main thread. `rules` are the user's logging rules.
[[noreturn]] void loseTheDisplay(Where where, const char* rules = "") {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> runs{0};
    {
        OrderedQuit quit;
        QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
        std::fprintf(stderr, "rules set\n");
        qWarning("an ordinary warning");
        quit.prepare([&](OrderedQuit::Why why) {
            if (++runs > 1 || std::this_thread::get_id() != mainThread) std::_Exit(4);
            std::fprintf(stderr, "steps: %s\n", why == OrderedQuit::Why::displayLost ? "display lost" : "loop ended");
            if (where == Where::otherThreadInTheSteps) {
                sayFromAnotherThread(waylandBroke);
                // Long enough for the loss to be said meanwhile; it must not cut the steps short.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            std::fprintf(stderr, "steps: done\n");
        });
        switch (where) {
        case Where::mainThreadInTheLoop: QTimer::singleShot(0, [] { qWarning("%s", x11Broke); }); break;
        case Where::otherThreadInTheLoop: QTimer::singleShot(0, [] { sayFromAnotherThread(waylandBroke); }); break;
        case Where::otherThreadInTheSteps: QTimer::singleShot(0, [] { QCoreApplication::quit(); }); break;
        }
        QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
        QCoreApplication::exec();
        quit.run();
        // The thread that said the loss ends the process once the steps are done.
        if (where == Where::otherThreadInTheSteps) std::this_thread::sleep_for(std::chrono::seconds(20));
    }
    std::_Exit(3);
}

TEST(OrderedQuit, ALostDisplayEndsTheProcessThroughTheStepsOnTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    const std::string lostInTheLoop =
        "The (X11|Wayland) connection broke.*\nVantorix: the display has gone, saving the lag history and "
        "quitting\\.\nsteps: display lost\nsteps: done\n$";
    EXPECT_EXIT(loseTheDisplay(Where::mainThreadInTheLoop), testing::ExitedWithCode(0), lostInTheLoop);
    EXPECT_EXIT(loseTheDisplay(Where::otherThreadInTheLoop), testing::ExitedWithCode(0), lostInTheLoop);
    // Already quitting: the steps go on as the loop's end began them, and end the same way.
    EXPECT_EXIT(loseTheDisplay(Where::otherThreadInTheSteps), testing::ExitedWithCode(0),
                "steps: loop ended\n.*steps: done\n$");
}

TEST(OrderedQuit, NoLoggingRuleHidesTheLossAndTheRulesStillSilenceTheRest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string lost =
        "The (X11|Wayland) connection broke[^\n]*\nVantorix: the display has gone, saving the lag history and "
        "quitting\\.\nsteps: display lost\nsteps: done\n$";
    const struct {
        const char* rules;
        bool warningsShown;
    } cases[] = {
        {"", true},
        {"default.warning=false", false},
        {"*=false", false},
        {"*.warning=false\nqt.*=true", false},
        {"qt.*=false", true},  // Qt's own categories silenced, not the app's plain warnings
        {"*=false\ndefault.warning=true", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        const std::string expected = (c.warningsShown ? "rules set\nan ordinary warning\n" : "rules set\n") + lost;
        EXPECT_EXIT(loseTheDisplay(Where::mainThreadInTheLoop, c.rules), testing::ExitedWithCode(0), expected);
        EXPECT_EXIT(loseTheDisplay(Where::otherThreadInTheLoop, c.rules), testing::ExitedWithCode(0), expected);
    }
}

// A new run, started in place of one that had its display a moment ago: `letGoIfUnreachable` given
// before its application object, `applicationMade` after it unless `made` is false, the user's
// logging `rules` set. Then Qt says what it says (Qt 6.4's words) where its platform cannot connect
// to the display or fails otherwise, and that no platform plugin could be initialized; or a thread
// of Qt's says that the display's connection broke; or, Wayland passed over for want of its display
// and xcb taken, Qt fails for a reason of its own.
Q_LOGGING_CATEGORY(xcbWords, "qt.qpa.xcb")
Q_LOGGING_CATEGORY(pluginWords, "qt.qpa.plugin")
enum class Meets { xcbCannotConnect, waylandCannotConnect, noSuchPlugin, lossFromAnotherThread, waylandPassedOver };
[[noreturn]] void startAnew(bool newRun, bool made, Meets meets, const char* rules = "") {
    OrderedQuit quit;
    QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
    if (newRun) quit.letGoIfUnreachable([] { std::fprintf(stderr, "let go\n"); });
    if (made) quit.applicationMade();
    switch (meets) {
    case Meets::xcbCannotConnect:
        qCWarning(xcbWords, "could not connect to display :99");
        qCInfo(pluginWords, "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.");
        break;
    case Meets::waylandCannotConnect:
        qErrnoWarning(ENOENT, "Failed to create wl_display");
        qCInfo(pluginWords, "Could not load the Qt platform plugin \"wayland\" in \"\" even though it was found.");
        break;
    case Meets::noSuchPlugin: qCWarning(pluginWords, "Could not find the Qt platform plugin \"nosuch\" in \"\""); break;
    case Meets::lossFromAnotherThread: std::thread([] { qWarning("%s", waylandBroke); }).join(); std::_Exit(3);
    case Meets::waylandPassedOver:
        qErrnoWarning(ENOENT, "Failed to create wl_display");
        qCInfo(pluginWords, "Could not load the Qt platform plugin \"wayland\" in \"\" even though it was found.");
        qFatal("Could not initialize GLX");
    }
    qFatal("This application failed to start because no Qt platform plugin could be initialized. Reinstalling the "
           "application may fix this problem.\n\nAvailable platform plugins are: offscreen, xcb.\n");
}

// Its display gone, the new run lets go of what the run before handed over and ends with status 0,
// saying so in one line; whatever the user's logging rules hide, Qt's words that it could not
// connect still count. A platform that fails for another reason is told with Qt's reason, and ends
// the run with status 1, having let go all the same; so does a fatal word that comes once another
// platform was taken in place of the one that could not connect.
TEST(OrderedQuit, ANewRunThatCannotReachTheDisplayLetsGoAndEndsWithStatus0) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string lost = "let go\nVantorix: the display has gone while starting anew; quit\\.\n$";
    const std::string noPlugin =
        "This application failed to start because no Qt platform plugin could be initialized\\.[^\n]*\n\nAvailable platform "
        "plugins are: offscreen, xcb\\.\n\n";
    // Nothing before Qt's fatal word but what the test program itself may say as it starts.
    const std::string first = "^(QStandardPaths: [^\n]*\n)?";
    const struct {
        Meets meets;
        const char* rules;
        bool made;
        std::string said;
    } losses[] = {
        {Meets::xcbCannotConnect, "", false, "could not connect to display :99\n.*" + noPlugin + lost},
        {Meets::xcbCannotConnect, "*=false", false, first + noPlugin + lost},
        {Meets::xcbCannotConnect, "qt.qpa.*=false", false, first + noPlugin + lost},
        {Meets::waylandCannotConnect, "", false, "Failed to create wl_display \\(No such file or directory\\)\n.*" + noPlugin + lost},
        {Meets::waylandCannotConnect, "*=false", false, first + noPlugin + lost},
        {Meets::lossFromAnotherThread, "", false, first + "The Wayland connection broke[^\n]*\n" + lost},
        {Meets::lossFromAnotherThread, "", true, first + "The Wayland connection broke[^\n]*\n" + lost},
    };
    for (const auto& c : losses) {
        SCOPED_TRACE(c.said);
        EXPECT_EXIT(startAnew(true, c.made, c.meets, c.rules), testing::ExitedWithCode(0), c.said);
    }
    EXPECT_EXIT(startAnew(true, false, Meets::noSuchPlugin), testing::ExitedWithCode(1),
                "Could not find the Qt platform plugin \"nosuch\" in \"\"\n.*" + noPlugin + "let go\nVantorix: could not start anew; quit\\.\n$");
    EXPECT_EXIT(startAnew(true, false, Meets::noSuchPlugin, "*=false"), testing::ExitedWithCode(1),
                first + noPlugin + "let go\nVantorix: could not start anew; quit\\.\n$");
    EXPECT_EXIT(startAnew(true, false, Meets::waylandPassedOver), testing::ExitedWithCode(1),
                "Could not initialize GLX\nlet go\nVantorix: could not start anew; quit\\.\n$");
}

// Once the application object is made, a fatal word is Qt's own failure again; and a first start
// fails as Qt makes it fail, its display gone or not.
TEST(OrderedQuit, OutsideANewRunsStartQtsFatalWordEndsTheProcessAsQtMakesItEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startAnew(true, true, Meets::xcbCannotConnect), testing::KilledBySignal(SIGABRT), "no Qt platform plugin");
    EXPECT_EXIT(startAnew(false, false, Meets::xcbCannotConnect), testing::KilledBySignal(SIGABRT), "no Qt platform plugin");
    EXPECT_EXIT(startAnew(false, false, Meets::noSuchPlugin), testing::KilledBySignal(SIGABRT), "no Qt platform plugin");
}

TEST(OrderedQuit, KnowsQtsWordsForALostDisplayAndNoOthers) {
    const struct {
        const char* message;
        bool lost;
    } cases[] = {
        {x11Broke, true},
        {"The X11 connection broke: I/O error (code 1)", true},  // Qt's Xlib handler
        {waylandBroke, true},
        {"The Wayland connection experienced a fatal error: Protocol error", true},
        {"QXcbConnection: XCB error: 3 (BadWindow), sequence: 1", false},
        {"Wayland does not support QWindow::requestActivate()", false},
        {"Vantorix: The X11 connection broke", false},  // not Qt's word
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(OrderedQuit::reportsDisplayLoss(QString::fromUtf8(c.message)), c.lost) << c.message;
}

// Qt 6.4's words, as it prints them, where its platform cannot connect as it starts; and those of a
// platform that fails otherwise, which end a start the same way.
TEST(OrderedQuit, KnowsQtsWordsForADisplayItCannotReach) {
    const struct {
        const char* message;
        bool unreachable;
    } cases[] = {
        {"could not connect to display :99", true},
        {"could not connect to display ", true},  // DISPLAY unset
        {"Failed to create wl_display (No such file or directory)", true},
        {"Could not find the Qt platform plugin \"nosuch\" in \"\"", false},
        {"Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.", false},
        {"Failed to initialize EGL display 3001", false},
        {"This application failed to start because no Qt platform plugin could be initialized. Reinstalling the application "
         "may fix this problem.",
         false},
        {x11Broke, false},  // broke once made: reportsDisplayLoss's
        {"Vantorix: could not connect to display", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrderedQuit::reportsDisplayUnreachable(QString::fromUtf8(c.message)), c.unreachable) << c.message;
}

TEST(OrderedQuit, KnowsWhereQtReconnectsInsteadOfEnding) {
    const char* const fatalError = "The Wayland connection experienced a fatal error: Protocol error";
    const char* const brokeInARead = "The Wayland connection broke during blocking read event. Did the Wayland compositor die?";
    const struct {
        const char* message;
        const char* qtVersion;
        bool variableSet;
        bool reconnects;
    } cases[] = {
        {waylandBroke, "6.4.2", true, false},
        {waylandBroke, "6.5.3", true, false},
        {waylandBroke, "6.6.0", true, true},
        {waylandBroke, "6.8.2", true, true},
        {waylandBroke, "7.0.0", true, true},
        {waylandBroke, "6.8.2", false, false},
        {waylandBroke, "", true, false},
        {fatalError, "6.8.2", true, false},
        {brokeInARead, "6.8.2", true, false},
        {x11Broke, "6.8.2", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrderedQuit::qtReconnects(QString::fromUtf8(c.message), QString::fromLatin1(c.qtVersion), c.variableSet),
                  c.reconnects)
            << c.message << " on Qt " << c.qtVersion << (c.variableSet ? " with" : " without") << " QT_WAYLAND_RECONNECT";
    }
}

}  // namespace
