// The real program on a machine whose process passes are slow (every one first waits a minute, as
// over a huge or loaded machine): its first report must hold up neither the grace after which the
// main window stands in for a tray that never comes, nor a quit.

#include "app/support/PrivateHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

TEST(SlowFirstReport, TheMainWindowStandsInAfterTheGraceAndAQuitDoesNotWaitForTheReport) {
    ensureQApplication("slow_start");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = privateRuntime(home);
    ASSERT_FALSE(runtime.isEmpty());

    // The longest the hook allows: what the program did before the first pass's wait was out did not
    // wait for its report, however slowly a loaded machine runs it.
    constexpr qint64 kPassWaitMs = 60000;
    QProcessEnvironment env = privateHomeEnvironment(home, runtime);
    env.insert("VANTORIX_TEST_SWEEP_DELAY_MS", QString::number(kPassWaitMs));
    QProcess program;
    program.setProcessEnvironment(env);
    QElapsedTimer since;
    since.start();
    program.start(QStringLiteral(VANTORIX_APP), {});
    ASSERT_TRUE(program.waitForStarted(30000));

    // No tray here (offscreen, no session bus): 6 s after it began to wait for one, the main window
    // stands in, while the first report is still being built.
    const QString standIn = QStringLiteral("this desktop has no system tray; showing the main window instead.");
    QString said;
    while (!said.contains(standIn) && since.elapsed() < kPassWaitMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        said += QString::fromLocal8Bit(program.readAllStandardError());
    }
    const qint64 shownAfter = since.elapsed();
    ASSERT_TRUE(said.contains(standIn)) << "after " << shownAfter << " ms: " << said.toStdString();
    // The grace's end, 6 s after the program's start, not something sooner.
    EXPECT_GE(shownAfter, 6000);

    // Quitting amid the first report: the pass stops, the history is saved, every thread ends.
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(60000));
    said += QString::fromLocal8Bit(program.readAllStandardError());
    // Before the pass's wait would end.
    EXPECT_LT(since.elapsed(), kPassWaitMs) << said.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Vantorix: signal 15, saving the lag history and quitting.\n")))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("; quit.\n"))) << said.toStdString();
}

}  // namespace
