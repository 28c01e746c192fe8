// Qt's word that the display's connection broke (it ends the process right after) takes the app's
// ordered quit instead: the steps run once, on the main thread, whichever thread of Qt's says it and
// whatever the main thread is doing, and the process ends with status 0 once they are done.

#include "app/OrderedQuit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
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
// nothing, 4 when the steps ran twice or off the main thread.
[[noreturn]] void loseTheDisplay(Where where) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> runs{0};
    {
        OrderedQuit quit;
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

}  // namespace
