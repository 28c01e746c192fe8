// A quit by a signal takes the path that saves the history also where the pipe into the event loop
// cannot be made (no descriptor left): the event loop finds the signal itself, and the program is
// not ended on the spot as it is while it starts.

#include "app/QuitSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace {

constexpr int reachedTheLoop = 42;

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

}  // namespace
