#include "platform/support/PrivateBus.h"

#include <QDBusError>
#include <QDeadlineTimer>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A loaded machine may take long to start the daemon; one that still runs is waited on this long.
constexpr int kListenLimitMs = 120000;

}  // namespace

PrivateBus::PrivateBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        absent_ = true;
        error_ = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no scratch folder for the bus: ") + dir_.errorString();
        return;
    }
    // The daemon prints its address only once it listens there, so a connection made after it is
    // never refused for being early.
    daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1"),
                            QStringLiteral("--address=unix:path=") + dir_.filePath(QStringLiteral("bus"))});
    const QDeadlineTimer deadline(kListenLimitMs);
    QByteArray printed;
    for (;;) {
        printed += daemon_.readAllStandardOutput();
        if (printed.contains('\n')) break;
        if (daemon_.state() == QProcess::NotRunning) {
            error_ = daemon_.error() == QProcess::FailedToStart
                         ? QStringLiteral("dbus-daemon could not be started: ") + daemon_.errorString()
                         : QStringLiteral("dbus-daemon ended (%1 %2) before it listened: %3")
                               .arg(daemon_.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed, signal")
                                                                                 : QStringLiteral("exit status"))
                               .arg(daemon_.exitCode())
                               .arg(QString::fromLocal8Bit(daemon_.readAllStandardError()).trimmed());
            return;
        }
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("dbus-daemon still runs but did not listen within %1 s").arg(kListenLimitMs / 1000);
            return;
        }
        daemon_.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
    }
    address_ = QString::fromLocal8Bit(printed.left(printed.indexOf('\n'))).trimmed();
    const QString probe = QStringLiteral("probe@") + address_;
    const QDBusConnection connection = QDBusConnection::connectToBus(address_, probe);
    started_ = connection.isConnected();
    if (!started_)
        error_ = QStringLiteral("dbus-daemon listens at %1 but refused a connection: %2").arg(address_, connection.lastError().message());
    QDBusConnection::disconnectFromBus(probe);
}

PrivateBus::~PrivateBus() {
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString& name) {
    // Qt hands out an open connection of the same name again: each bus names its own.
    const QString unique = name + u'@' + address_;
    connections_ << unique;
    return QDBusConnection::connectToBus(address_, unique);
}
