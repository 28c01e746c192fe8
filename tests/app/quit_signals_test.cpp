// A quit by a signal takes the path that saves the history also where the pipe into the event loop
// cannot be made (no descriptor left): the event loop finds the signal itself, and the program is
// not ended on the spot as it is while it starts. One that another thread took just as a new start
// began to hold them is carried to the new run all the same.

#include "app/QuitSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace {

constexpr int reachedTheLoop = 42;
constexpr int carriedOn = 43;

// From now on every socketpair in this process fails as it does with no descriptor left; other
// calls (the sanitizers' own pipes among them) still get theirs.
bool socketPairsFail() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

[[noreturn]] void signalWithoutAPipe() {
    QuitSignals::installAtStart();
    if (!socketPairsFail()) std::_Exit(2);
    QuitSignals::catchSignals();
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

// Another thread is inside the handler, not yet recording its SIGTERM, as the main thread begins to
// hold the signals for a new start; it records it only once the hold waits for it, or once the hold
// is over (where it would not wait). The hold must still raise it again for the new run: SIGTERM
// pending on the main thread, blocked there.
std::atomic<bool> insideHandler{false};
std::atomic<bool> holdWaits{false};
std::atomic<bool> holdOver{false};

void pauseInHandler() {
    insideHandler.store(true);
    while (!holdWaits.load() && !holdOver.load()) ::sched_yield();
}

void noteHoldWaits() { holdWaits.store(true); }

[[noreturn]] void signalAsTheHoldBegins() {
    QuitSignals::installAtStart();
    QuitSignals::catchSignals();
    QuitSignals::setHooksForTests(pauseInHandler, noteHoldWaits);
    std::atomic<pid_t> otherThread{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        otherThread.store(::gettid());
        while (!done.load()) ::usleep(1000);
    });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (otherThread.load() == 0 && std::chrono::steady_clock::now() < bound) ::usleep(1000);
    if (otherThread.load() != 0) ::tgkill(::getpid(), otherThread.load(), SIGTERM);
    while (!insideHandler.load() && std::chrono::steady_clock::now() < bound) ::usleep(1000);
    const bool tookIt = insideHandler.load();
    QuitSignals::carryAcrossExec();
    holdOver.store(true);
    done.store(true);
    other.join();
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    std::_Exit(!tookIt ? 2 : sigismember(&pending, SIGTERM) == 1 ? carriedOn : 1);
}

TEST(QuitSignals, ASignalInsideTheHandlerAsTheHoldBeginsIsCarried) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(signalAsTheHoldBegins(), testing::ExitedWithCode(carriedOn), "");
}

}  // namespace
