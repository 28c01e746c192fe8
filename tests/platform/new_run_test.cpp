// Starting a program anew in place through the platform layer, on a small program of the suite's
// (newrun/new_run_child.cpp) that changes what a running app changes and then starts itself anew.

#include "platform/ChildProcess.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace {

// The program's lines as "key value", the first of each key before the new run and the second
// after it.
struct Told {
    std::multimap<QString, QString> lines;
    QStringList keys;  // in the order told
    // Every value of `key`, joined by "|", to be compared and shown as text.
    std::string said(const char* key) const { return values(QString::fromLatin1(key)).join(u'|').toStdString(); }
    // Where the first line of `key` came, among all lines (-1: never).
    qsizetype position(const QString& key) const { return keys.indexOf(key); }
    QStringList values(const QString& key) const {
        QStringList out;
        for (auto [it, end] = lines.equal_range(key); it != end; ++it) out << it->second;
        return out;
    }
};

// Started with `ignored` signals ignored, as a script's background job has SIGINT (and a parent
// that never waits for its children, SIGCHLD).
Told run(const QString& mode, int* status, const QStringList& ignored = {QStringLiteral("INT")}) {
    QStringList arguments;
    for (const QString& name : ignored) arguments << QStringLiteral("--ignore-signal=") + name;
    arguments << QStringLiteral(VANTORIX_NEW_RUN_CHILD) << mode;
    // A bound no load reaches: the program starts twice and runs a trial, and ends on its own.
    platform::ChildProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    const platform::ChildProcessResult result =
        platform::runChildProcess(QStringLiteral("/usr/bin/env"), arguments, options);
    EXPECT_EQ(result.outcome, platform::ChildProcessResult::Outcome::exited);
    *status = result.exitStatus;
    Told told;
    for (const QString& line : QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts)) {
        told.lines.emplace(line.section(u' ', 0, 0), line.section(u' ', 1));
        told.keys << line.section(u' ', 0, 0);
    }
    return told;
}

// The new run is tried first, then takes the place of the old one: the same process, the arguments
// and environment it was given, and the conditions the first run was started with, not those the
// old one made for itself (a handler over an ignored SIGINT, SIGPIPE ignored, SIGUSR1 blocked, the
// descriptor limit raised). Started with SIGCHLD ignored, the kernel would reap a trial child that
// signals its end before its status is read: the trial works all the same, and the new run has
// SIGCHLD ignored still.
TEST(NewRun, TakesThePlaceOfTheRunWithTheFirstRunsConditions) {
    const struct {
        QStringList ignored;
        std::vector<int> ignoredSignals;
    } starts[] = {{{QStringLiteral("INT")}, {SIGINT}}, {{QStringLiteral("INT"), QStringLiteral("CHLD")}, {SIGINT, SIGCHLD}}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.ignored.join(u' ').toStdString());
        int status = -1;
        const Told told = run(QStringLiteral("move"), &status, start.ignored);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(told.values(QStringLiteral("probe")), QStringList{QStringLiteral("ok")});
        const QStringList pids = told.values(QStringLiteral("pid"));
        ASSERT_EQ(pids.size(), 2);
        EXPECT_EQ(pids[0], pids[1]);
        EXPECT_EQ(told.values(QStringLiteral("args")), QStringList{QStringLiteral("again with spaces")});
        EXPECT_EQ(told.values(QStringLiteral("env")), QStringList{QStringLiteral("NEW_RUN_HANDED=over")});
        for (const QString& key : {QStringLiteral("SigIgn"), QStringLiteral("SigBlk"), QStringLiteral("nofile")}) {
            const QStringList seen = told.values(key);
            ASSERT_EQ(seen.size(), 2) << key.toStdString();
            EXPECT_EQ(seen[0], seen[1]) << key.toStdString();
        }
        // The premise: these were ignored at the first start.
        bool ok = false;
        const qulonglong ignoredMask = told.values(QStringLiteral("SigIgn")).value(0).toULongLong(&ok, 16);
        EXPECT_TRUE(ok);
        for (const int signalNumber : start.ignoredSignals) EXPECT_TRUE(ignoredMask & (1ull << (signalNumber - 1))) << signalNumber;
    }
}

// A quit signal that comes as a new start is made waits for the new run's handler, however it
// came (here: to another thread of the old run, which passes it on): held, SIGTERM and SIGHUP reach
// the new run blocked, SIGTERM pending, and come through only when the new run lets them, to its
// handler; SIGINT, ignored at start, stays ignored and is never held. Meanwhile nothing the new run
// starts inherits the hold: neither its trial child nor a child process, and its start's mask (the
// next new run's) is the first start's.
TEST(NewRun, QuitSignalsHeldAcrossTheExecReachTheNewRunsHandler) {
    int status = -1;
    const Told told = run(QStringLiteral("carry"), &status);
    EXPECT_EQ(status, 0);
    const std::string none = "0000000000000000";
    EXPECT_EQ(told.said("held"), "1,15");
    EXPECT_EQ(told.said("blocked"), "none");
    EXPECT_EQ(told.said("SigBlk"), "0000000000004001");
    EXPECT_EQ(told.said("SigPnd"), "0000000000004000");
    EXPECT_EQ(told.said("probe"), "ok");
    EXPECT_EQ(told.said("probe-SigBlk"), none);
    EXPECT_EQ(told.said("child-SigBlk"), none);
    // Handled once, as the hold ends, and not before.
    EXPECT_EQ(told.values(QStringLiteral("release")).size(), 1);
    EXPECT_EQ(told.said("handled"), "15");
    EXPECT_EQ(told.said("released"), "SigBlk " + none);
    EXPECT_LT(told.position(QStringLiteral("release")), told.position(QStringLiteral("handled")));
    // Ignored before and after the exec.
    const QStringList ignored = told.values(QStringLiteral("SigIgn"));
    ASSERT_EQ(ignored.size(), 2);
    for (const QString& mask : ignored) {
        bool ok = false;
        EXPECT_TRUE(mask.toULongLong(&ok, 16) & (1ull << (SIGINT - 1))) << mask.toStdString();
    }
}

// Where the exec fails, everything is as it was before it (SIGPIPE ignored again, the quit signals
// still held, their handlers the hold's); let through then, the signal that came is dropped (the
// program is ending by then), and the program runs on with nothing blocked and the quit signals at
// their default action: the hold's handler, left in place, would swallow them.
TEST(NewRun, AFailedExecLeavesTheHoldToBeLetGo) {
    int status = -1;
    const Told told = run(QStringLiteral("carry-refused"), &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(told.said("replace"), "failed: Permission denied");
    EXPECT_EQ(told.said("SigBlk"), "0000000000004001");
    const QStringList ignored = told.values(QStringLiteral("SigIgn"));
    ASSERT_EQ(ignored.size(), 2);
    bool ok = false;
    EXPECT_TRUE(ignored[1].toULongLong(&ok, 16) & (1ull << (SIGPIPE - 1))) << ignored[1].toStdString();
    const std::string none = "0000000000000000";
    const QStringList released = told.values(QStringLiteral("released"));
    ASSERT_EQ(released.size(), 3);
    EXPECT_EQ(released[0].toStdString(), "SigBlk " + none);
    EXPECT_EQ(released[2].toStdString(), "SigPnd " + none);
    // The sanitizers catch signals of their own.
    const qulonglong caught = released[1].section(u' ', 1).toULongLong(&ok, 16);
    EXPECT_TRUE(ok) << released[1].toStdString();
    for (const int signalNumber : {SIGTERM, SIGHUP}) EXPECT_FALSE(caught & (1ull << (signalNumber - 1))) << signalNumber;
    EXPECT_EQ(told.said("handled"), "");
}

// A thread the program did not start (Qt's, the thread pool's) lets the quit signals through: at
// the exec it blocks them too, or a signal it took then would end with it, lost.
TEST(NewRun, AtTheExecNoThreadTakesAHeldSignal) {
    int status = -1;
    const Told told = run(QStringLiteral("carry-threads"), &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(told.said("threads"), "2");
    EXPECT_EQ(told.said("letting-through"), "0");
    EXPECT_EQ(told.said("replace"), "failed: Permission denied");
}

// A trial whose child never gets to its exec, and so never closes its pipe, is given up at its bound
// (half a second here), counted from its fork, and the child ended: the app runs on, and knows the
// trial ran out of time (a later try may fare better); a refused one (below) did not.
TEST(NewRun, ATrialStuckBeforeItsExecEndsAtItsBound) {
    platform::ChildProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    const platform::ChildProcessResult result =
        platform::runChildProcess(QStringLiteral(VANTORIX_NEW_RUN_CHILD), {QStringLiteral("stuck")}, options);
    ASSERT_EQ(result.outcome, platform::ChildProcessResult::Outcome::exited) << "the trial waited past its bound";
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(QString::fromUtf8(result.output).trimmed(),
              QStringLiteral("probe the program did not start within 0.5 s (timed out)"));
}

// Where exec is refused, the trial says why before anything was let go, and so does the start, which
// has the descriptor limit it raised back.
TEST(NewRun, ARefusedExecIsToldByTheTrialFirst) {
    int status = -1;
    const Told told = run(QStringLiteral("refuse"), &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(told.values(QStringLiteral("probe")), QStringList{QStringLiteral("Permission denied")});
    EXPECT_EQ(told.values(QStringLiteral("replace")), QStringList{QStringLiteral("failed: Permission denied")});
    EXPECT_EQ(told.values(QStringLiteral("pid")).size(), 1);
    EXPECT_EQ(told.said("limit-back"), "yes");
}

}  // namespace
