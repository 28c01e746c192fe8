#include "platform/desktop/NotificationService.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <utility>

namespace platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage call(const QString& method) { return QDBusMessage::createMethodCall(service, path, service, method); }

}  // namespace

NotificationService::NotificationService(QObject* parent)
    : NotificationService(QDBusConnection::sessionBus(), defaultAnswerBoundMs, parent) {}

NotificationService::NotificationService(QDBusConnection bus, int answerBoundMs, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), answerBoundMs_(answerBoundMs) {}

void NotificationService::askCanShow(std::function<void(bool)> answer) {
    if (!bus_.isConnected()) {
        // Later all the same: the caller may still be setting up what the answer touches.
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer(false); });
        return;
    }
    // Every version of the service has it, and asking starts one the bus can activate.
    auto* asked = new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetServerInformation")), answerBoundMs_), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [answer = std::move(answer)](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        answer(!reply->isError());
    });
}

bool NotificationService::showAndWait(const Notice& notice) {
    if (!bus_.isConnected()) return false;
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // The desktop entry lets the service show the app's name and icon and group its messages.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("vantorix")}};
    notify << QStringLiteral("Vantorix") << 0u << QStringLiteral("vantorix") << notice.title << notice.body << QStringList()
           << hints << -1;
    return bus_.call(notify, QDBus::Block, answerBoundMs_).type() == QDBusMessage::ReplyMessage;
}

}  // namespace platform
