// The desktop's notification service as the app meets it on a bus of the test's own: asked whether
// it would show a message (no service, one that answers, one that hangs), and given a notice to show
// by a start that cannot wait on an event loop.
#include "platform/desktop/NotificationService.h"
#include "platform/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <vector>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");

struct Shown {
    QString app, icon, summary, body, desktopEntry;
    bool operator==(const Shown&) const = default;
};

// A notification daemon: it names itself and keeps what it was asked to show.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<Shown> shown() {
        const std::lock_guard lock(mutex_);
        return shown_;
    }

public slots:
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        const std::lock_guard lock(mutex_);
        shown_.push_back({app, icon, summary, body, hints.value(QStringLiteral("desktop-entry")).toString()});
        return uint(shown_.size());
    }

private:
    std::mutex mutex_;
    std::vector<Shown> shown_;
};

// One that owns the name and takes every call without ever answering.
class HungNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public slots:
    void GetServerInformation(const QDBusMessage& call) { call.setDelayedReply(true); }
    void Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap&, int, const QDBusMessage& call) {
        call.setDelayedReply(true);
    }
};

enum class Daemon { none, answering, hung };

class NotificationServiceOnABus : public OnAPrivateBus {
protected:
    // The daemon runs on a thread of its own, so that a caller that blocks this one still reaches it.
    void serve(Daemon daemon) {
        if (daemon == Daemon::none) return;
        QObject* object = daemon == Daemon::answering ? static_cast<QObject*>(&answering) : &hung;
        object->moveToThread(&daemonThread);
        daemonThread.start();
        ASSERT_TRUE(desktop.registerObject(servicePath, object, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(desktop.registerService(serviceName));
    }
    // The daemon goes: its name, its object and its thread.
    void stop() {
        desktop.unregisterService(serviceName);
        desktop.unregisterObject(servicePath);
        daemonThread.quit();
        daemonThread.wait();
    }
    void TearDown() override { stop(); }

    QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
    QDBusConnection app = bus.connect(QStringLiteral("app"));
    FakeNotifications answering;
    HungNotifications hung;
    QThread daemonThread;
    // Short, so that the hung daemon's case is over soon; its answer is waited for, never timed.
    static constexpr int boundMs = 300;
};

struct Case {
    const char* what;
    Daemon daemon;
    bool shows;
};
const Case cases[] = {
    {"no notification daemon", Daemon::none, false},
    {"a daemon that answers", Daemon::answering, true},
    {"a daemon that never answers", Daemon::hung, false},
};

TEST_F(NotificationServiceOnABus, AskedWhetherAMessageWouldShowItAnswersOnceAndLater) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.daemon);
        platform::NotificationService service(app, boundMs);
        std::vector<bool> answers;
        service.askCanShow([&](bool shows) { answers.push_back(shows); });
        // Never at once: the caller may still be setting up what the answer touches.
        EXPECT_TRUE(answers.empty());
        ASSERT_TRUE(spinUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers, std::vector<bool>{c.shows});
        stop();
    }
}

TEST_F(NotificationServiceOnABus, WithoutABusTheAnswerIsNoAndComesLater) {
    platform::NotificationService service(QDBusConnection(QStringLiteral("never connected")), boundMs);
    std::optional<bool> answer;
    service.askCanShow([&](bool shows) { answer = shows; });
    EXPECT_FALSE(answer);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(service.showAndWait({QStringLiteral("Vantorix"), QStringLiteral("text")}));
}

TEST_F(NotificationServiceOnABus, ANoticeIsShownAndWaitedForAsTheDaemonTakesIt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.daemon);
        platform::NotificationService service(app, boundMs);
        const platform::Notice notice{QStringLiteral("Vantorix"), QStringLiteral("已在运行，但没有响应。")};
        EXPECT_EQ(service.showAndWait(notice), c.shows);
        stop();
    }
    EXPECT_EQ(answering.shown(), (std::vector<Shown>{{QStringLiteral("Vantorix"), QStringLiteral("vantorix"),
                                                      QStringLiteral("Vantorix"), QStringLiteral("已在运行，但没有响应。"),
                                                      QStringLiteral("vantorix")}}));
}

}  // namespace

#include "notification_service_test.moc"
