// A quit by a signal takes the path that saves the history also where the pipe into the event loop
// could not be made (no descriptor left): the event loop finds the signal itself, and the program
// is not ended on the spot as it is while it starts.

#include "app/QuitSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int reachedTheLoop = 42;

[[noreturn]] void signalWithoutAPipe() {
    QuitSignals::installAtStart();
    // No descriptor left for the pipe: the lowest free one is past the limit.
    const int lowest = ::dup(STDERR_FILENO);
    ::close(lowest);
    rlimit old {};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ::setrlimit(RLIMIT_NOFILE, &none);
    QuitSignals::catchSignals();
    ::setrlimit(RLIMIT_NOFILE, &old);

    int received = 0;
    {
        QuitSignals caught;
        QObject::connect(&caught, &QuitSignals::received, [&](int signalNumber) {
            received = signalNumber;
            QCoreApplication::quit();
        });
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
        QCoreApplication::exec();
    }
    std::_Exit(received == SIGTERM ? reachedTheLoop : 1);
}

TEST(QuitSignals, WithoutAPipeASignalStillTakesTheQuitPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EXIT(signalWithoutAPipe(), testing::ExitedWithCode(reachedTheLoop), "");
}

}  // namespace
