#include "ui_style/LanguageController.h"

#include "platform/NotificationCenter.h"
#include "ui_style/support/UiTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using uitest::drainEvents;

// Counts the change notices the controller publishes.
struct Controller : uitest::TestController {
    explicit Controller(QStringList system, std::optional<QString> stored = std::nullopt)
        : TestController(std::move(system), std::move(stored)) {
        QObject::connect(&controller, &LanguageController::changed, [this] { ++changes; });
    }
    int changes = 0;
};

TEST(LanguageControllerTest, StartsFromTheEngine) {
    Controller c({QStringLiteral("de-DE")}, QStringLiteral("ja"));
    EXPECT_EQ(c.controller.selection(), AppLanguage::ja);
    EXPECT_EQ(c.controller.effective(), AppLanguage::ja);

    Controller automatic({QStringLiteral("fr-CA")});
    EXPECT_EQ(automatic.controller.selection(), AppLanguage::automatic);
    EXPECT_EQ(automatic.controller.effective(), AppLanguage::fr);
}

TEST(LanguageControllerTest, SelectUpdatesBothFieldsBeforeReturning) {
    Controller c({QStringLiteral("de-DE")}, QStringLiteral("ja"));
    c.controller.select(AppLanguage::automatic);
    EXPECT_EQ(c.controller.selection(), AppLanguage::automatic);
    EXPECT_EQ(c.controller.effective(), AppLanguage::de);
    EXPECT_EQ(c.changes, 2);  // one notice per field
    drainEvents();
    EXPECT_EQ(c.changes, 2);  // the notification's later sync finds nothing to do
}

TEST(LanguageControllerTest, SelectingTheSameLanguageStoresButPublishesNothing) {
    Controller c({QStringLiteral("en-US")}, QStringLiteral("ko"));
    int posts = 0;
    QObject context;
    platform::NotificationCenter::shared().addObserver(
        L10n::didChangeNotification, [&posts](const QString&, const void*) { ++posts; }, &context);
    c.controller.select(AppLanguage::ko);
    drainEvents();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(c.changes, 0);
}

TEST(LanguageControllerTest, OnlyTheChangedFieldPublishes) {
    Controller c({QStringLiteral("en-GB")}, QStringLiteral("en"));
    c.controller.select(AppLanguage::automatic);  // effective stays English
    EXPECT_EQ(c.changes, 1);
    EXPECT_EQ(c.controller.effective(), AppLanguage::en);
}

TEST(LanguageControllerTest, MirrorsASelectMadeElsewhereOnALaterTurn) {
    Controller c({QStringLiteral("en-US")});
    c.languages.engine().select(AppLanguage::zhHans);
    EXPECT_EQ(c.controller.selection(), AppLanguage::automatic);  // not yet: the sync is a later task
    drainEvents();
    EXPECT_EQ(c.controller.selection(), AppLanguage::zhHans);
    EXPECT_EQ(c.controller.effective(), AppLanguage::zhHans);
    EXPECT_EQ(c.changes, 2);
}

TEST(LanguageControllerTest, MirrorsASelectMadeOnAnotherThread) {
    Controller c({QStringLiteral("en-US")});
    QThread* worker = QThread::create([&c] { c.languages.engine().select(AppLanguage::pt); });
    worker->start();
    worker->wait();
    delete worker;
    QElapsedTimer waited;
    waited.start();
    while (c.controller.effective() != AppLanguage::pt && waited.elapsed() < 5000) drainEvents();
    EXPECT_EQ(c.controller.selection(), AppLanguage::pt);
    EXPECT_EQ(c.controller.effective(), AppLanguage::pt);
}

TEST(LanguageControllerTest, SystemLocaleChangeReResolvesOnlyAutomatic) {
    Controller pinned({QStringLiteral("en-US")}, QStringLiteral("ja"));
    pinned.languages.preferred = {QStringLiteral("fr-FR")};
    QEvent localeChange(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    drainEvents();
    EXPECT_EQ(pinned.controller.effective(), AppLanguage::ja);
    EXPECT_EQ(pinned.changes, 0);

    Controller following({QStringLiteral("en-US")});
    following.languages.preferred = {QStringLiteral("fr-FR")};
    QCoreApplication::sendEvent(QCoreApplication::instance(), &localeChange);
    drainEvents();
    EXPECT_EQ(following.controller.selection(), AppLanguage::automatic);
    EXPECT_EQ(following.controller.effective(), AppLanguage::fr);
    EXPECT_EQ(following.changes, 1);
}

TEST(LanguageControllerTest, ALocaleChangeOfAWidgetIsNotTheSystems) {
    Controller c({QStringLiteral("en-US")});
    c.languages.preferred = {QStringLiteral("de-DE")};
    QObject someObject;
    QEvent localeChange(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&someObject, &localeChange);
    drainEvents();
    EXPECT_EQ(c.controller.effective(), AppLanguage::en);
}

TEST(LanguageControllerRelaunch, ShellGetsTheFixedScriptThenPathThenPid) {
    const QString path = QStringLiteral("/opt/My Apps/vantorix\"; rm -rf ~; $(reboot)");
    const QStringList args = LanguageController::relaunchArguments(path, 512);
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], QStringLiteral("-c"));
    EXPECT_EQ(args[1], QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$0\""));
    EXPECT_EQ(args[2], path);
    EXPECT_EQ(args[3], QStringLiteral("512"));
    // The script never depends on what is being relaunched.
    EXPECT_EQ(LanguageController::relaunchArguments(QStringLiteral("/usr/bin/vantorix"), 7)[1], args[1]);
}

TEST(LanguageControllerRelaunch, TerminatesOnlyWhenTheShellStarted) {
    struct Outcome {
        bool started;
        int terminations;
        int beeps;
    };
    for (const Outcome expected : {Outcome{true, 1, 0}, Outcome{false, 0, 1}}) {
        QString program;
        QStringList arguments;
        int terminations = 0;
        int beeps = 0;
        LanguageController::relaunch(QStringLiteral("/usr/bin/vantorix"), 512,
                                     {[&](const QString& p, const QStringList& a) {
                                          program = p;
                                          arguments = a;
                                          return expected.started;
                                      },
                                      [&] { ++terminations; }, [&] { ++beeps; }});
        EXPECT_EQ(program, QStringLiteral("/bin/sh"));
        EXPECT_EQ(arguments, LanguageController::relaunchArguments(QStringLiteral("/usr/bin/vantorix"), 512));
        EXPECT_EQ(terminations, expected.terminations);
        EXPECT_EQ(beeps, expected.beeps);
    }
}

// The real shell: it waits while the process lives, then starts the program, whose path is never
// read as shell text.
TEST(LanguageControllerRelaunch, ShellWaitsForTheProcessThenStartsTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("odd \"name\"; $(touch INJECTED) `touch INJECTED`"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marker = dir.filePath(QStringLiteral("started"));
    const QString program = folder + QStringLiteral("/vantorix");
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/../started\"\n");
    }
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess waitedFor;
    waitedFor.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(waitedFor.waitForStarted());

    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start(LanguageController::relaunchShell,
                LanguageController::relaunchArguments(program, waitedFor.processId()));
    ASSERT_TRUE(shell.waitForStarted());
    EXPECT_FALSE(shell.waitForFinished(600));  // still polling while the process lives
    EXPECT_FALSE(QFile::exists(marker));

    waitedFor.kill();
    ASSERT_TRUE(waitedFor.waitForFinished());  // reaped, so the PID is gone
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(shell.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("INJECTED"))));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/INJECTED")));
}

}  // namespace
