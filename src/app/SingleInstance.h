#pragma once
// One running copy per user. The first start holds a lock file and listens on a local socket named
// "vantorix-" + uid in the user's runtime folder; a later start hands its request ("wake" or
// "show-window") to it and exits, before it has started any sampling or history writing.
//
// A new start in the same process keeps both: the lock file (naming this process) stays, and the
// listening socket stays open across the exec, so a start meanwhile waits in its backlog and is
// answered by the new run.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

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
        failed,     // another instance holds the lock but did not answer in time (said on stderr)
    };
    // How long a later start waits for the running instance's answer, and for its new run.
    static constexpr int answerTimeoutMs = 120000;
    // Becomes the one instance, or hands `message` to the one running. A holder of the lock that
    // does not listen yet is waited for at most `timeoutMs` (counted again after it let a connection
    // go: it is going, or starting anew); one that took the message may still be starting (its event
    // loop answers once it runs), or starting anew (its new run answers from the backlog): both are
    // waited for up to `patienceMs` from the call.
    Outcome claimOrHandOff(const QByteArray& message, int timeoutMs = 3000, int patienceMs = answerTimeoutMs);
    // How long a later start goes without an answer before it tells the user so (the wait goes on);
    // counted again after the running copy let a connection go.
    static constexpr int unansweredNoticeMs = 5000;
    // What claimOrHandOff runs, once, when no answer has come `afterMs` into its wait, or as it gives
    // up sooner: a start from a launcher has no terminal, and the wait may be long.
    void tellWhenUnanswered(std::function<void()> tell, int afterMs = unansweredNoticeMs);
    // Tells the user, in a desktop notification, that the running copy does not answer.
    static void noticeOnDesktop();

    const QString& serverPath() const { return serverPath_; }

    // Stops listening and lets the lock go, where the process ends without destructors.
    void release();
    // In a new run: the lock of the run before, and the listening socket it handed over (where it
    // had one). Taken when the lock file names this process; the socket is closed otherwise.
    void adoptFromLastRun(std::optional<int> socketDescriptor);
    // The listening socket, for the new run to take over (-1 when not listening).
    int socketDescriptor() const;
    // This run is about to start anew in this process: no answer from this run any more (a message
    // is then the new run's, which shows what it asks for).
    void startingAnew();
    // A new run: what the run before handed over (the listening socket, where there was one, and the
    // lock file at `serverPath`), made ready for letGoHandedOver. Main thread, before anything may
    // call that.
    static void prepareHandedOver(const QString& serverPath, std::optional<int> socketDescriptor);
    // A new run that ends before it claimed anything: the socket handed over closed, and its path
    // and the lock file removed where the lock names this process. Only what a signal handler may
    // call: from a handler too, or any thread; again does no harm.
    static void letGoHandedOver();
    // Where the new run could not be started after all: the lock file and the socket go, as at a
    // quit, without Qt (its application object is gone by then).
    void letGoWithoutQt();

signals:
    // A later start's message, one of the two above; anything else is dropped.
    void messageReceived(const QByteArray& message);

private:
    enum class Delivery {
        answered,
        notListening,  // nobody to connect to yet
        dropped,       // the holder went away before it answered
        unanswered,    // it took the message and did not answer in time
    };
    bool listen();
    bool claim();
    bool lockNamesThisProcess() const;
    void removeAdoptedLock();
    // claimOrHandOff's notice: due at `due`, told at most once.
    struct Notice {
        const std::function<void()>& tell;
        QDeadlineTimer due;
        bool told = false;
        void tellIfDue();
        void tellNow();
        // How long a wait until `answer` may block before the notice is looked at again.
        int waitMs(const QDeadlineTimer& answer) const;
    };
    Delivery sendTo(const QByteArray& message, int connectTimeoutMs, const QDeadlineTimer& answer, Notice& notice);
    void readClient(class QLocalSocket* socket);

    QString serverPath_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    bool fromLastRun_ = false;
    int handedSocket_ = -1;
    bool lockAdopted_ = false;  // the lock file the run before this one made, in this process
    bool startingAnew_ = false;
    std::function<void()> tellUnanswered_;
    int unansweredAfterMs_ = unansweredNoticeMs;
};
