#include "app/SingleInstance.h"

#include "localization/LocalizedText.h"
#include "platform/NewRun.h"
#include "platform/desktop/NotificationService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace {
constexpr qsizetype maxMessage = 32;
const QByteArray reply = QByteArrayLiteral("ok\n");
// Starts that come while the app starts anew wait in the socket's backlog, not in a retry loop: a
// flood of them fits (the kernel caps it at its own limit).
constexpr int backlog = 4096;

// What a new run was handed over, written before a signal handler may read it.
struct {
    std::string socket;
    std::string lock;
} handedOverPaths;
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> handedOverSocket{-1};

// Whether the lock file at `path` names this process (QLockFile's first line: the holder's process
// id), with only what a signal handler may call.
bool lockFileNamesThisProcess(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[24];
    const ssize_t size = ::read(fd, text, sizeof text);
    ::close(fd);
    long long pid = 0;
    ssize_t digits = 0;
    for (; digits < size && digits < 19 && text[digits] >= '0' && text[digits] <= '9'; ++digits)
        pid = pid * 10 + (text[digits] - '0');
    return digits > 0 && digits < size && text[digits] == '\n' && pid == ::getpid();
}
}  // namespace

QString SingleInstance::defaultServerPath() {
    // Qt makes the runtime folder private to the user when it has to create it. Asked without
    // XDG_RUNTIME_DIR, it would make one of its own in the temporary folder and leave it there.
    QString folder;
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    return folder + QStringLiteral("/vantorix-") + QString::number(::getuid());
}

SingleInstance::SingleInstance(QString serverPath, QObject* parent)
    : QObject(parent), serverPath_(std::move(serverPath)), lock_(serverPath_ + QStringLiteral(".lock")) {
    lock_.setStaleLockTime(0);  // a lock is stale only when its process is gone
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::lockNamesThisProcess() const {
    qint64 pid = 0;
    QString host, application;
    return lock_.getLockInfo(&pid, &host, &application) && pid == QCoreApplication::applicationPid();
}

void SingleInstance::removeAdoptedLock() {
    if (lockAdopted_ && lockNamesThisProcess()) lock_.removeStaleLockFile();
    lockAdopted_ = false;
}

void SingleInstance::adoptFromLastRun(std::optional<int> socketDescriptor) {
    fromLastRun_ = true;
    if (!socketDescriptor) return;
    // Taken only with the lock (claim): the lock file must name this process.
    if (platform::newrun::isListeningLocalSocket(*socketDescriptor)) handedSocket_ = *socketDescriptor;
    else std::fprintf(stderr, "Vantorix: the single-copy socket handed over is no listening socket; making a new one.\n");
}

int SingleInstance::socketDescriptor() const { return server_ ? int(server_->socketDescriptor()) : -1; }

void SingleInstance::letGoWithoutQt() {
    if (server_) QLocalServer::removeServer(serverPath_);
    if (lock_.isLocked()) lock_.unlock();
    removeAdoptedLock();
}

void SingleInstance::prepareHandedOver(const QString& serverPath, std::optional<int> socketDescriptor) {
    handedOverSocket.store(-1);
    handedOverPaths.socket = QFile::encodeName(serverPath).toStdString();
    handedOverPaths.lock = QFile::encodeName(serverPath + QStringLiteral(".lock")).toStdString();
    handedOverSocket.store(socketDescriptor.value_or(-1));
}

void SingleInstance::letGoHandedOver() {
    if (const int socket = handedOverSocket.exchange(-1); socket >= 0) ::close(socket);
    // Holding the lock, the path is ours.
    if (handedOverPaths.lock.empty() || !lockFileNamesThisProcess(handedOverPaths.lock.c_str())) return;
    ::unlink(handedOverPaths.socket.c_str());
    ::unlink(handedOverPaths.lock.c_str());
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        // A socket taken over knows itself by the path Qt first bound it at, before its rename: Qt
        // removes that one. Still holding the lock, the path is ours.
        QLocalServer::removeServer(serverPath_);
        server_.reset();
    }
    if (handedSocket_ >= 0) ::close(handedSocket_);
    handedSocket_ = -1;
    if (lock_.isLocked()) lock_.unlock();
    removeAdoptedLock();
}

bool SingleInstance::claim() {
    if (!lock_.tryLock(0)) {
        // Held by this very process: the run before this one, which handed its socket over.
        if (!fromLastRun_ || !lockNamesThisProcess()) {
            // Not ours after all: a later try must not connect to a backlog nobody will answer.
            if (handedSocket_ >= 0) ::close(handedSocket_);
            handedSocket_ = -1;
            handedOverSocket.store(-1);  // closed: its number may be reused
            return false;
        }
        lockAdopted_ = true;
    }
    // The lock alone keeps a second copy out; without the socket later starts can't wake us.
    if (!listen())
        std::fprintf(stderr, "Vantorix: cannot listen at %s; a second start won't wake this one.\n", qPrintable(serverPath_));
    return true;
}

void SingleInstance::startingAnew() {
    startingAnew_ = true;
    // Starts this run took but has not answered yet: they try again, and reach the new run.
    if (server_)
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) socket->abort();
}

void SingleInstance::tellWhenUnanswered(std::function<void()> tell, int afterMs) {
    tellUnanswered_ = std::move(tell);
    unansweredAfterMs_ = afterMs;
}

void SingleInstance::noticeOnDesktop() {
    platform::NotificationService notifications;
    notifications.showAndWait({L(QStringLiteral("Vantorix")), L(QStringLiteral("Vantorix 已在运行，但没有响应。"))});
}

void SingleInstance::Notice::tellNow() {
    if (told || !tell) return;
    told = true;
    tell();
}

void SingleInstance::Notice::tellIfDue() {
    if (due.hasExpired()) tellNow();
}

int SingleInstance::Notice::waitMs(const QDeadlineTimer& answer) const {
    qint64 ms = answer.remainingTime();
    if (!told && tell) ms = std::min(ms, due.remainingTime());
    return int(std::max<qint64>(1, ms));
}

SingleInstance::Outcome SingleInstance::claimOrHandOff(const QByteArray& message, int timeoutMs, int patienceMs) {
    const QDeadlineTimer patience(patienceMs);
    QDeadlineTimer reach(timeoutMs);
    Notice notice{tellUnanswered_, QDeadlineTimer(unansweredAfterMs_), false};
    const auto giveUp = [&notice] {
        // Said first: the notice may wait for the desktop's bus.
        std::fprintf(stderr, "Vantorix is already running but did not answer; not starting a second copy.\n");
        notice.tellNow();
        return Outcome::failed;
    };
    while (true) {
        if (claim()) return Outcome::primary;
        // The holder listens right after it takes the lock, but answers only once its event loop
        // runs, which a start under load can put off for seconds.
        const int connectMs = int(std::clamp<qint64>(patience.remainingTime(), 1, 500));
        switch (sendTo(message, connectMs, patience, notice)) {
        case Delivery::answered: return Outcome::handedOff;
        case Delivery::unanswered: return giveUp();
        case Delivery::dropped:
            // It was there: it is going (its lock comes free then) or starting anew. Alive and
            // moving, it is no subject of a notice yet.
            reach.setRemainingTime(timeoutMs);
            notice.due.setRemainingTime(unansweredAfterMs_);
            break;
        case Delivery::notListening: break;
        }
        if (reach.hasExpired() || patience.hasExpired()) {
            if (claim()) return Outcome::primary;
            return giveUp();
        }
        notice.tellIfDue();
        QThread::msleep(50);
    }
}

bool SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>(this);
    if (handedSocket_ >= 0) {
        // Starts that came during the exec wait in its backlog.
        const int handed = std::exchange(handedSocket_, -1);
        handedOverSocket.store(-1);  // the server's from here on
        if (!server_->listen(qintptr(handed))) {
            ::close(handed);
            server_ = std::make_unique<QLocalServer>(this);
        }
    }
    if (!server_->isListening()) {
        // Holding the lock, any socket left at the path belongs to a copy that is gone.
        QLocalServer::removeServer(serverPath_);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        server_->setListenBacklogSize(backlog);
        if (!server_->listen(serverPath_)) {
            server_.reset();
            return false;
        }
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
            // A client that never finishes its line is dropped.
            QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
            if (socket->bytesAvailable() > 0 || startingAnew_) readClient(socket);
        }
    });
    return true;
}

void SingleInstance::readClient(QLocalSocket* socket) {
    if (startingAnew_) {
        // Let go unanswered: the start tries again, and the new run takes its message (and shows
        // the window it asks for, which this run would not hand over).
        socket->abort();
        return;
    }
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessage) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maxMessage + 1).trimmed();
    socket->write(reply);
    socket->flush();
    socket->disconnectFromServer();
    if (line == wakeMessage || line == showWindowMessage) emit messageReceived(line);
}

SingleInstance::Delivery SingleInstance::sendTo(const QByteArray& message, int connectTimeoutMs, const QDeadlineTimer& answer,
                                                Notice& notice) {
    QLocalSocket socket;
    socket.connectToServer(serverPath_);
    if (!socket.waitForConnected(connectTimeoutMs)) return Delivery::notListening;
    socket.write(message + '\n');
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, answer.remainingTime()))))
            return socket.state() == QLocalSocket::ConnectedState ? Delivery::unanswered : Delivery::dropped;
    }
    while (!socket.canReadLine()) {
        if (socket.waitForReadyRead(notice.waitMs(answer))) continue;
        if (socket.state() != QLocalSocket::ConnectedState) return Delivery::dropped;
        if (answer.hasExpired()) return Delivery::unanswered;
        notice.tellIfDue();
    }
    return socket.readLine(maxMessage) == reply ? Delivery::answered : Delivery::dropped;
}
