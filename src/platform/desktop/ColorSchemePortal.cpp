/*
 * Keeps one cached ColorScheme in step with the settings portal and emits changed() when it moves.
 * The constructor subscribes to SettingChanged before it sends an asynchronous Read, so a change
 * made in between is still announced. Reply and announcement both go through colorSchemeFromPortal
 * and then take, which alone writes the cached value. Once an announcement has come, a Read reply
 * still on its way is dropped.
 */
#include "platform/desktop/ColorSchemePortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

}  // namespace

// An answer holding a variant in a variant in the unsigned number 1 takes two turns of the loop
// and gives dark. A value still wrapped after four turns ends as unknown.
ColorScheme colorSchemeFromPortal(const QVariant& value) {
    QVariant inner = value;
    // Read (the portal's first version) wraps the value in one variant more than ReadOne does.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    // The type is checked first because toLongLong would also convert a string such as "1".
    switch (inner.metaType().id()) {
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::Short:
        case QMetaType::ULongLong:
        case QMetaType::LongLong:
            break;
        default:
            return ColorScheme::unknown;
    }
    switch (inner.toLongLong()) {
        case 0:
            return ColorScheme::noPreference;
        case 1:
            return ColorScheme::dark;
        case 2:
            return ColorScheme::light;
        default:
            return ColorScheme::unknown;
    }
}

ColorSchemePortal::ColorSchemePortal(QObject* parent) : ColorSchemePortal(QDBusConnection::sessionBus(), parent) {}

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    // Without a bus the scheme stays unknown and changed() is never emitted.
    if (!bus_.isConnected()) return;
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Read rather than ReadOne: every version of the portal has it.
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << schemeKey;
    // As a child of this object the watcher goes with it, so no reply reaches a destroyed portal.
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (announced_ || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        take(colorSchemeFromPortal(reply.arguments().first()));
    });
}

void ColorSchemePortal::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The signal carries other settings too.
    if (group != appearanceGroup || key != schemeKey) return;
    announced_ = true;
    take(colorSchemeFromPortal(value.variant()));
}

void ColorSchemePortal::take(ColorScheme scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

}  // namespace platform
