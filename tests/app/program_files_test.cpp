// The real program over a history and a settings file of an earlier run: started with `nohup`, the
// terminal closing (SIGHUP) ends nothing and a later SIGTERM quits with a true last line; killed
// (SIGKILL), it leaves no copy of the settings anywhere.

#include "app/support/PrivateHome.h"
#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

class ProgramFiles : public testing::Test {
protected:
    QTemporaryDir home;
    QString runtime = home.filePath("runtime");
    QString temporary = home.filePath("tmp");
    QString history = home.filePath("data/Vantorix/lag_timeline.history");
    QProcess program;

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        ASSERT_TRUE(QDir().mkpath(temporary));
        ASSERT_TRUE(QDir().mkpath(home.filePath("config/ostrawen")));
        QFile settings(home.filePath("config/ostrawen/Vantorix.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nZQVantorix_Language=en\nzq_vantorix_menubar_items=cpu, memory\n");
        settings.close();
        // A day an earlier run recorded.
        TimelineHistoryArchive earlier(home.filePath("data/Vantorix/lag_timeline.json"));
        const int64_t day = QDateTime::currentSecsSinceEpoch() / 86400 - 1;
        for (int m = 0; m < 30; ++m)
            earlier.stage(MinuteBucket(HistoryTime::fromMSecs((day * 86400 + 3600 + m * 60) * 1000), 10, 20,
                                       MemoryPressureLevel::normal, 0.5, 40));
        ASSERT_TRUE(earlier.save());

        program.setProcessEnvironment(privateHomeEnvironment(home, runtime, temporary));
    }

    // Up: the lag monitor holds the history, long after the settings were read and the quit
    // signals taken over.
    void waitUntilUp() {
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(history + "/archive.lock") && program.state() == QProcess::Running &&
               waited.elapsed() < 60000)
            QThread::msleep(50);
        ASSERT_TRUE(QFileInfo::exists(history + "/archive.lock")) << program.readAllStandardError().toStdString();
    }

    QStringList settingsCopies() const {
        QStringList copies;
        for (const QString& folder : {runtime, temporary})
            for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                if (name.contains("settings") || folder == temporary) copies.append(folder + u'/' + name);
        return copies;
    }
};

TEST_F(ProgramFiles, AKillLeavesNoCopyOfTheSettingsBehind) {
    program.start(QStringLiteral(VANTORIX_APP), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    waitUntilUp();
    EXPECT_EQ(settingsCopies().join(u'|').toStdString(), "");
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGKILL), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(settingsCopies().join(u'|').toStdString(), "");
}

TEST_F(ProgramFiles, UnderNohupTheTerminalClosingEndsNothing) {
    // nohup starts the program with SIGHUP ignored, as it stays when nohup hands over.
    program.start(QStringLiteral("nohup"), {QStringLiteral(VANTORIX_APP)});
    ASSERT_TRUE(program.waitForStarted(30000));
    waitUntilUp();
    const pid_t pid = static_cast<pid_t>(program.processId());
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    // Both pending at once, SIGHUP would come first: only the quit by SIGTERM may be heard.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains("signal 1,") || said.contains("signal 1 ")) << said.toStdString();
    EXPECT_TRUE(said.contains("Vantorix: signal 15, saving the lag history and quitting.\n")) << said.toStdString();
    // A history of an earlier run is there: the last line says what this run did.
    EXPECT_TRUE(said.endsWith("Vantorix: lag history saved; quit.\n") ||
                said.endsWith("Vantorix: nothing recorded in this run yet, nothing to save; quit.\n"))
        << said.toStdString();
    EXPECT_EQ(settingsCopies().join(u'|').toStdString(), "");
}

// Without XDG_RUNTIME_DIR the single-copy socket and its lock live in the temporary folder while
// the program runs, and nothing is left there once it quits: not Qt's own runtime folder either.
TEST_F(ProgramFiles, WithoutARuntimeFolderTheTemporaryFolderIsLeftEmpty) {
    QProcessEnvironment env = program.processEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VANTORIX_APP), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    waitUntilUp();
    const QString own = QStringLiteral("vantorix-%1").arg(::getuid());
    const QStringList running = QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(running, (QStringList{own, own + ".lock"}));
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(u'|').toStdString(),
              "");
}

}  // namespace
