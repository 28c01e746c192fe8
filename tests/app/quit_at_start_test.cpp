// The real program quits by a signal from the first moment of main: while Qt and the single-copy
// check still start (here: a later start waiting for a first copy that never answers), SIGTERM
// ends it with its quit lines and status 0, not by the signal's default action.

#include "app/support/PrivateHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

TEST(QuitAtStart, ASignalWhileTheProgramStartsEndsItWithItsQuitLine) {
    ensureQApplication("quit_at_start");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = privateRuntime(home);
    ASSERT_FALSE(runtime.isEmpty());
    const QString server = runtime + QStringLiteral("/vantorix-") + QString::number(::getuid());

    // A first copy that holds the lock and takes the later start's connection, but never answers.
    QLockFile held(server + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));
    QLocalServer first;
    ASSERT_TRUE(first.listen(server));

    QProcess program;
    program.setProcessEnvironment(privateHomeEnvironment(home, runtime));
    program.start(QStringLiteral(VANTORIX_APP), {});
    ASSERT_TRUE(program.waitForStarted(30000));

    // Connected: main runs, waiting for the first copy's answer.
    ASSERT_TRUE(first.waitForNewConnection(60000)) << program.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Vantorix: signal 15 while starting, quitting.\n"))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("Vantorix: nothing recorded in this run yet, nothing to save; quit.\n")))
        << said.toStdString();
    EXPECT_FALSE(QDir(home.filePath("data")).exists());  // nothing was recorded
}

}  // namespace
