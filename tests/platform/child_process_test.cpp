#include "platform/ChildProcess.h"
#include "platform/fake/FakeChildProcessSteps.h"
#include "platform/support/TwoPartPipe.h"

#include "common/ProcessExit.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

using platform::ChildProcessOptions;
using platform::ChildProcessResult;
using platform::FakeChildProcessSteps;
using platform::runChildProcess;
using Outcome = platform::ChildProcessResult::Outcome;
using Signal = platform::FakeChildProcessSteps::Signal;
using namespace std::chrono_literals;

namespace {

ChildProcessOptions withTimeout(std::chrono::milliseconds timeout, FakeChildProcessSteps* steps = nullptr) {
    ChildProcessOptions options;
    options.timeout = timeout;
    options.steps = steps;
    return options;
}

// For children that end on their own: a deadline no load reaches, which they never meet.
constexpr auto kEndsBefore = 60s;

const std::chrono::milliseconds kGrace = ChildProcessOptions{}.killGrace;
// How long a run waits for the kernel to reap a killed child before it leaves that to a thread.
constexpr std::chrono::milliseconds kReapWait{100};

// SIGTERM to the group at the deadline, and SIGKILL once the grace is over where the child had not
// ended by then (a loaded machine may take that long to end even a child that obeys); no wait after
// that but for the kernel's reaping.
void stoppedAtTheDeadline(const FakeChildProcessSteps& steps, std::chrono::milliseconds deadline) {
    ASSERT_FALSE(steps.sent().empty());
    EXPECT_EQ(steps.sent().front(), (Signal{deadline, SIGTERM}));
    if (steps.sent().size() > 1) {
        EXPECT_EQ(steps.sent(), (std::vector<Signal>{{deadline, SIGTERM}, {deadline + kGrace, SIGKILL}}));
    }
    EXPECT_LE(steps.elapsed(), deadline + kGrace + kReapWait);
}

TEST(ChildProcess, CapturesOutputAndExitStatus) {
    auto ok = runChildProcess("/bin/sh", {"-c", "printf 'one\\ntwo\\n'; echo to-stderr >&2"}, withTimeout(kEndsBefore));
    EXPECT_EQ(ok.outcome, Outcome::exited);
    EXPECT_EQ(ok.exitStatus, 0);
    EXPECT_EQ(ok.output, "one\ntwo\n");  // standard error is not captured
    EXPECT_TRUE(ok.succeeded());

    auto failing = runChildProcess("/bin/sh", {"-c", "echo partial; exit 3"}, withTimeout(kEndsBefore));
    EXPECT_EQ(failing.outcome, Outcome::exited);
    EXPECT_EQ(failing.exitStatus, 3);
    EXPECT_EQ(failing.output, "partial\n");
    EXPECT_FALSE(failing.succeeded());

    auto signalled = runChildProcess("/bin/sh", {"-c", "kill -SEGV $$"}, withTimeout(kEndsBefore));
    EXPECT_EQ(signalled.outcome, Outcome::signalled);
    EXPECT_EQ(signalled.signal, SIGSEGV);
    EXPECT_FALSE(signalled.succeeded());
}

TEST(ChildProcess, ProgramsThatCannotStart) {
    QTemporaryDir dir;
    const QString notExecutable = dir.filePath("plain.txt");
    QFile f(notExecutable);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho hi\n");
    f.close();
    for (const QString& path : {QStringLiteral("/nonexistent/tool"), notExecutable, dir.path(), QString()}) {
        auto result = runChildProcess(path, {"x"});
        EXPECT_EQ(result.outcome, Outcome::failedToStart) << path.toStdString();
        EXPECT_NE(result.startError, 0);
        EXPECT_TRUE(result.output.isEmpty());
        EXPECT_FALSE(result.succeeded());
    }
    // A bare name is not looked up in PATH.
    EXPECT_EQ(runChildProcess("sh", {"-c", "true"}).outcome, Outcome::failedToStart);
}

TEST(ChildProcess, ArgumentsArriveVerbatim) {
    const QStringList args{"a; rm -rf x $(id)", "`uname`", "*", "", "  spaced  ", "'\"\\", QStringLiteral("caf\u00e9")};
    auto result = runChildProcess("/usr/bin/printf", QStringList{"%s\\n"} + args, withTimeout(kEndsBefore));
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(QString::fromUtf8(result.output), args.join('\n') + '\n');

    auto echoed = runChildProcess("/bin/echo", {"a; rm -rf x $(id)"}, withTimeout(kEndsBefore));
    EXPECT_EQ(echoed.output, "a; rm -rf x $(id)\n");
}

// Children that would run 30 s, on a clock that moves only by the run's waits: each stop is checked
// against the deadline to the millisecond, however busy the machine.
TEST(ChildProcess, DeadlineStopsAHangingChild) {
    FakeChildProcessSteps steps;
    auto result = runChildProcess("/bin/sleep", {"30"}, withTimeout(300ms, &steps));
    stoppedAtTheDeadline(steps, 300ms);
    EXPECT_EQ(result.outcome, Outcome::timedOut);
    EXPECT_FALSE(result.succeeded());
}

// A deadline counted from the child's first output (however long a loaded machine takes to start
// it): long enough for the shell to take its next steps, and for what it wrote to be kept.
constexpr auto kWritesBefore = 3s;
constexpr auto kFromOutput = FakeChildProcessSteps::Start::atFirstOutput;

TEST(ChildProcess, ChildIgnoringTermIsKilled) {
    FakeChildProcessSteps steps(kFromOutput);
    auto result =
        runChildProcess("/bin/sh", {"-c", "trap '' TERM; echo ready; sleep 30"}, withTimeout(kWritesBefore, &steps));
    EXPECT_EQ(steps.sent(), (std::vector<Signal>{{kWritesBefore, SIGTERM}, {kWritesBefore + kGrace, SIGKILL}}));
    EXPECT_LE(steps.elapsed(), kWritesBefore + kGrace + kReapWait);
    EXPECT_EQ(result.outcome, Outcome::timedOut);
    EXPECT_EQ(result.output, "ready\n");  // what came before the deadline is kept
}

TEST(ChildProcess, GrandchildrenDieWithTheChild) {
    // The background sleep holds the pipe open and would outlive its shell without the group kill.
    FakeChildProcessSteps steps(kFromOutput);
    auto result = runChildProcess("/bin/sh", {"-c", "sleep 30 & echo $!; wait"}, withTimeout(kWritesBefore, &steps));
    stoppedAtTheDeadline(steps, kWritesBefore);
    EXPECT_EQ(result.outcome, Outcome::timedOut);
    bool ok = false;
    const qint64 grandchild = result.output.trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok) << result.output.toStdString();
    EXPECT_TRUE(waitForExit(static_cast<pid_t>(grandchild), 1min)) << "the grandchild was killed with its group";
}

TEST(ChildProcess, ExitedChildWhoseHelperHoldsThePipeStillEndsAtTheDeadline) {
    FakeChildProcessSteps steps(kFromOutput);
    auto result =
        runChildProcess("/bin/sh", {"-c", "echo early; sleep 30 & exit 0"}, withTimeout(kWritesBefore, &steps));
    stoppedAtTheDeadline(steps, kWritesBefore);
    EXPECT_EQ(result.outcome, Outcome::timedOut);
    EXPECT_EQ(result.output, "early\n");
}

TEST(ChildProcess, OutputIsCappedAndTheChildStopped) {
    FakeChildProcessSteps steps;
    ChildProcessOptions options = withTimeout(60s, &steps);
    options.maxOutputBytes = 10000;
    auto result = runChildProcess("/usr/bin/yes", {}, options);
    // Stopped at the cap, long before the deadline: no wait ever ran out while it wrote.
    ASSERT_FALSE(steps.sent().empty());
    EXPECT_EQ(steps.sent().front(), (Signal{0ms, SIGTERM}));
    EXPECT_EQ(result.output.size(), 10000);
    EXPECT_TRUE(result.output.startsWith("y\ny\n"));
    EXPECT_TRUE(result.outputTruncated);
    EXPECT_EQ(result.outcome, Outcome::signalled);
    EXPECT_FALSE(result.succeeded());

    // Output exactly at the cap is complete.
    options.maxOutputBytes = 6;
    auto exact = runChildProcess("/usr/bin/printf", {"123456"}, options);
    EXPECT_TRUE(exact.succeeded());
    EXPECT_EQ(exact.output, "123456");
}

TEST(ChildProcess, LargeOutputArrivesWhole) {
    // A megabyte of every byte value from a pipe this test feeds, copied by the child.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string data(1'000'000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 256) % 256);
    const std::string path = dir.filePath(QStringLiteral("feed")).toStdString();
    TwoPartPipe feed(path, data.substr(0, 300'000), data.substr(300'000));
    auto result = runChildProcess("/bin/cat", {QString::fromStdString(path)}, withTimeout(60s));
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.output.size(), 1000000);
    EXPECT_TRUE(result.output == QByteArray::fromStdString(data)) << "the bytes arrive in order";
}

TEST(ChildProcess, RunsConcurrentlyFromManyThreads) {
    // Each run must see its own output end: a pipe leaked into a sibling child would hold it open.
    // The odd children wait at a gate that opens only once every even run has returned, so a run
    // held by a sibling's copy of its pipe can only end at its own deadline, and fails.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gate = dir.filePath(QStringLiteral("gate"));
    std::vector<std::thread> threads;
    std::vector<ChildProcessResult> results(6);
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            const QString shell = i % 2 ? QStringLiteral("while [ ! -e \"$0\" ]; do sleep 0.05; done; echo %1")
                                        : QStringLiteral("echo %1");
            results[i] = runChildProcess("/bin/sh", {"-c", shell.arg(i), gate}, withTimeout(60s));
        });
    }
    for (size_t i = 0; i < threads.size(); i += 2) threads[i].join();
    QFile open(gate);
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    open.close();
    for (size_t i = 1; i < threads.size(); i += 2) threads[i].join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_TRUE(results[i].succeeded()) << i;
        EXPECT_EQ(results[i].output, QByteArray::number(static_cast<int>(i)) + '\n');
    }
}

TEST(ChildProcess, ChildStartsWithDefaultSignals) {
    // Ignored or blocked here must not mean ignored or blocked in the child (a tool that ignores
    // SIGPIPE or never sees SIGTERM misbehaves).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGPIPE, &ignore, &previous);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    auto result = runChildProcess("/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, withTimeout(kEndsBefore));
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(result.succeeded());
    const QList<QByteArray> lines = result.output.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (const QByteArray& line : lines) {
        bool ok = false;
        const qulonglong mask = line.mid(line.indexOf('\t') + 1).toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << line.toStdString();
        // Signals 1 to 31; the C library keeps its own internal ones (32, 33) ignored.
        EXPECT_EQ(mask & 0x7fffffffULL, 0u) << line.toStdString();
    }
}

}  // namespace
