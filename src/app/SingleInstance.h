#pragma once
// One running copy per user. The first start holds a lock file and listens on a local socket named
// "vantorix-" + uid in the user's runtime folder; a later start hands its request ("wake" or
// "show-window") to it and exits, before it has started any sampling or history writing.

#include <QByteArray>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT

public:
    inline static const QByteArray wakeMessage = QByteArrayLiteral("wake");
    inline static const QByteArray showWindowMessage = QByteArrayLiteral("show-window");

    // "<runtime folder>/vantorix-<uid>": the socket; the lock file takes the same path plus ".lock".
    static QString defaultServerPath();

    explicit SingleInstance(QString serverPath = defaultServerPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome {
        primary,    // this process is the one instance and listens
        handedOff,  // a running instance took the message
        failed,     // another instance holds the lock but did not answer in time
    };
    // Becomes the one instance, or hands `message` to the one running; waits at most `timeoutMs`
    // for a starting instance to listen.
    Outcome claimOrHandOff(const QByteArray& message, int timeoutMs = 3000);

    const QString& serverPath() const { return serverPath_; }

signals:
    // A later start's message, one of the two above; anything else is dropped.
    void messageReceived(const QByteArray& message);

private:
    bool listen();
    bool sendTo(const QByteArray& message, int timeoutMs);
    void readClient(class QLocalSocket* socket);

    QString serverPath_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};
