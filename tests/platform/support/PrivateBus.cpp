#include "platform/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

PrivateBus::PrivateBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty() || !dir_.isValid()) return;
    const QString socket = dir_.filePath(QStringLiteral("bus"));
    address_ = QStringLiteral("unix:path=") + socket;
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + address_});
    // Up once a connection is taken: the socket is there a moment before the daemon listens on it.
    const QDeadlineTimer deadline(20000);
    const QString probe = QStringLiteral("probe@") + address_;
    while (!started_ && daemon_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (QFileInfo::exists(socket)) started_ = QDBusConnection::connectToBus(address_, probe).isConnected();
        QDBusConnection::disconnectFromBus(probe);
        if (!started_) QThread::msleep(20);
    }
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
