// A quit signal that comes while the app starts anew (a logout during a tray move) is carried across
// the exec: held from the old run's end, it reaches the new run's handler as soon as that is in,
// which ends the start with status 0 and lets go of the single-copy lock and socket the run before
// handed over; so does one the old run caught before (its event loop ended, or about to: the new
// start is not let run on). One the app was started with ignored stays ignored. On a small program
// that starts itself anew as the app does (newstart/carry_signals.cpp): the signal is sent once it
// says the hold is in, and its exec waits until the signal is seen pending; or once it says it runs,
// before it asks for the new start.

#include "app/support/PrivateHome.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <optional>

namespace {

// The signals of a /proc/PID/status field (SigPnd, ShdPnd, SigBlk, SigIgn), as a mask; nothing
// where the field could not be read.
std::optional<quint64> statusMask(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(name)) continue;
        bool ok = false;
        const quint64 mask = line.mid(name.size()).trimmed().toULongLong(&ok, 16);
        if (ok) return mask;
    }
    return std::nullopt;
}

quint64 bitOf(int signalNumber) { return 1ull << (signalNumber - 1); }

// The program's home, of its own; and what it left in its runtime folder.
struct PrivateRun {
    QTemporaryDir home;
    QString runtime = privateRuntime(home);
    bool ready() const { return home.isValid() && !runtime.isEmpty(); }
    QProcessEnvironment environment() const { return privateHomeEnvironment(home, runtime); }
    std::string left() const {
        return QDir(runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).join(u' ').toStdString();
    }
};

// Waits for the program's next line, which must be `line`.
void expectLine(QProcess& program, const char* line) {
    while (!program.canReadLine())
        ASSERT_TRUE(program.waitForReadyRead(60000)) << "no \"" << line << "\": " << program.readAllStandardError().toStdString();
    ASSERT_EQ(program.readLine(), QByteArray(line) + '\n');
}

bool pending(qint64 pid, int signalNumber) {
    const std::optional<quint64> own = statusMask(pid, "SigPnd"), shared = statusMask(pid, "ShdPnd");
    return own && shared && ((*own | *shared) & bitOf(signalNumber));
}

TEST(NewStartSignals, ASignalDuringANewStartEndsTheNewRunHavingLetGoAnIgnoredOneStaysIgnored) {
    ensureQApplication("new_start_signals");
    const struct {
        const char* name;
        int signalNumber;
        bool ignoredAtStart;
        bool beforeTheHold;
    } cases[] = {
        {"SIGTERM", SIGTERM, false, false},
        {"SIGHUP", SIGHUP, false, false},
        {"SIGTERM caught before the hold", SIGTERM, false, true},
        {"SIGTERM, ignored at start", SIGTERM, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrivateRun run;
        ASSERT_TRUE(run.ready());
        QProcess program;
        program.setProcessEnvironment(run.environment());
        if (c.ignoredAtStart) {
            program.start(QStringLiteral("/usr/bin/env"), {QStringLiteral("--ignore-signal=TERM"), QStringLiteral(VANTORIX_NEW_START_SIGNALS)});
        } else {
            program.start(QStringLiteral(VANTORIX_NEW_START_SIGNALS), {});
        }
        ASSERT_TRUE(program.waitForStarted(30000));
        const qint64 pid = program.processId();
        ASSERT_NO_FATAL_FAILURE(expectLine(program, "primary"));
        // Caught at once (the program waits for its line), by the running app's handler.
        if (c.beforeTheHold) {
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), c.signalNumber), 0);
        }
        program.write("go\n");
        ASSERT_NO_FATAL_FAILURE(expectLine(program, "held"));

        if (!c.beforeTheHold) {
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), c.signalNumber), 0);
        }
        if (c.ignoredAtStart) {
            // Never held, so never pending: the kernel drops it as it comes.
            const std::optional<quint64> ignored = statusMask(pid, "SigIgn"), blocked = statusMask(pid, "SigBlk");
            ASSERT_TRUE(ignored && blocked);
            EXPECT_TRUE(*ignored & bitOf(c.signalNumber));
            EXPECT_FALSE(*blocked & bitOf(c.signalNumber));
        } else {
            const QDeadlineTimer seen(30000);
            while (!pending(pid, c.signalNumber) && !seen.hasExpired()) QThread::msleep(10);
            ASSERT_TRUE(pending(pid, c.signalNumber)) << "the signal did not wait for the new run";
        }
        program.write("go\n");
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
        if (c.ignoredAtStart) {
            // The new run started and ran on, the signal still ignored.
            ASSERT_TRUE(out.startsWith(QStringLiteral("new run SigIgn "))) << out.toStdString() << said.toStdString();
            bool ok = false;
            EXPECT_TRUE(out.section(u' ', 3).trimmed().toULongLong(&ok, 16) & bitOf(c.signalNumber)) << out.toStdString();
        } else {
            // Only the new run's handler says so: the old run's passes the signal on.
            EXPECT_EQ(out, QString()) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("Vantorix: signal %1 while starting, quitting.\n").arg(c.signalNumber)))
                << said.toStdString();
            EXPECT_TRUE(said.endsWith(QStringLiteral("Vantorix: nothing recorded in this run yet, nothing to save; quit.\n")))
                << said.toStdString();
        }
        // The socket and the lock the run before handed over are gone.
        EXPECT_EQ(run.left(), "") << said.toStdString();
    }
}

// The new run's platform fails as it makes its application object (the first run, which makes none,
// started): where Qt could not connect to the display, which the run before had a moment ago, the
// display has gone, and the run ends with status 0 saying only that; where the platform failed
// otherwise, Qt's reason is told and the run ends with status 1. Either way the lock and socket
// handed over are let go.
TEST(NewStartSignals, ANewRunWhosePlatformFailsLetsGoAndTellsWhy) {
    ensureQApplication("new_start_signals");
    const struct {
        const char* platform;
        int status;
        const char* qtSaid;
        const char* lastLine;
    } cases[] = {
        {"xcb", 0, "could not connect to display no-such-display", "Vantorix: the display has gone while starting anew; quit.\n"},
        {"nosuch", 1, "Could not find the Qt platform plugin \"nosuch\"", "Vantorix: could not start anew; quit.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        const PrivateRun run;
        ASSERT_TRUE(run.ready());
        QProcessEnvironment env = run.environment();
        env.insert(QStringLiteral("NEW_START_PLATFORM"), QString::fromLatin1(c.platform));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral("no-such-display"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VANTORIX_NEW_START_SIGNALS), {});
        ASSERT_TRUE(program.waitForStarted(30000));
        ASSERT_NO_FATAL_FAILURE(expectLine(program, "primary"));
        program.write("go\n");
        ASSERT_NO_FATAL_FAILURE(expectLine(program, "held"));
        program.write("go\n");
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(program.exitCode(), c.status) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.qtSaid))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("no Qt platform plugin could be initialized"))) << said.toStdString();
        EXPECT_TRUE(said.endsWith(QString::fromLatin1(c.lastLine))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("saving the lag history"))) << said.toStdString();
        EXPECT_EQ(run.left(), "") << said.toStdString();
    }
}

}  // namespace
