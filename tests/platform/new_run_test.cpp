// Starting a program anew in place through the platform layer, on a small program of the suite's
// (newrun/new_run_child.cpp) that changes what a running app changes and then starts itself anew.

#include "platform/ChildProcess.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>

namespace {

// The program's lines as "key value", the first of each key before the new run and the second
// after it.
struct Told {
    std::multimap<QString, QString> lines;
    QStringList values(const QString& key) const {
        QStringList out;
        for (auto [it, end] = lines.equal_range(key); it != end; ++it) out << it->second;
        return out;
    }
};

Told run(const QString& mode, int* status) {
    // Started with SIGINT ignored, as a script's background job is.
    const platform::ChildProcessResult result = platform::runChildProcess(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("trap '' INT; exec \"$0\" \"$1\""), QStringLiteral(VANTORIX_NEW_RUN_CHILD), mode});
    EXPECT_EQ(result.outcome, platform::ChildProcessResult::Outcome::exited);
    *status = result.exitStatus;
    Told told;
    for (const QString& line : QString::fromUtf8(result.output).split(u'\n', Qt::SkipEmptyParts))
        told.lines.emplace(line.section(u' ', 0, 0), line.section(u' ', 1));
    return told;
}

// The new run is tried first, then takes the place of the old one: the same process, the arguments
// and environment it was given, and the conditions the first run was started with, not those the
// old one made for itself (a handler over an ignored SIGINT, SIGPIPE ignored, SIGUSR1 blocked, the
// descriptor limit raised).
TEST(NewRun, TakesThePlaceOfTheRunWithTheFirstRunsConditions) {
    int status = -1;
    const Told told = run(QStringLiteral("move"), &status);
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
    // The premise: SIGINT was ignored at the first start.
    bool ok = false;
    EXPECT_TRUE(told.values(QStringLiteral("SigIgn")).value(0).toULongLong(&ok, 16) & (1ull << (SIGINT - 1)));
    EXPECT_TRUE(ok);
}

// Where exec is refused, the trial says why before anything was let go, and so does the start.
TEST(NewRun, ARefusedExecIsToldByTheTrialFirst) {
    int status = -1;
    const Told told = run(QStringLiteral("refuse"), &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(told.values(QStringLiteral("probe")), QStringList{QStringLiteral("Permission denied")});
    EXPECT_EQ(told.values(QStringLiteral("replace")), QStringList{QStringLiteral("failed: Permission denied")});
    EXPECT_EQ(told.values(QStringLiteral("pid")).size(), 1);
}

}  // namespace
