// The settings portal's colour scheme, as its two versions answer it and as it announces changes.
#include "platform/desktop/ColorSchemePortal.h"
#include "platform/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace {

using platform::ColorScheme;
using platform::colorSchemeFromPortal;

QVariant wrapped(const QVariant& value, int depth) {
    QVariant out = value;
    for (int i = 0; i < depth; ++i) out = QVariant::fromValue(QDBusVariant(out));
    return out;
}

// ReadOne answers the value in a variant, Read in one more, SettingChanged in one; a portal that
// answers anything but 0, 1 or 2 as a number tells nothing.
TEST(ColorSchemePortal, TheValueIsReadThroughItsVariants) {
    const struct {
        QVariant value;
        ColorScheme expected;
    } cases[] = {
        {QVariant(1u), ColorScheme::dark},
        {QVariant(2u), ColorScheme::light},
        {QVariant(0u), ColorScheme::noPreference},
        {QVariant(1), ColorScheme::dark},
        {QVariant(3u), ColorScheme::unknown},
        {QVariant(-1), ColorScheme::unknown},
        {QVariant(QStringLiteral("1")), ColorScheme::unknown},
        {QVariant(true), ColorScheme::unknown},
        {QVariant(1.0), ColorScheme::unknown},
        {QVariant(), ColorScheme::unknown},
    };
    for (const auto& c : cases) {
        for (const int depth : {0, 1, 2}) {
            EXPECT_EQ(colorSchemeFromPortal(wrapped(c.value, depth)), c.expected)
                << c.value.toString().toStdString() << " in " << depth << " variants";
        }
    }
    // Nesting without end is not followed.
    EXPECT_EQ(colorSchemeFromPortal(wrapped(QVariant(1u), 9)), ColorScheme::unknown);
}

// A settings portal that answers a Read only when the test says, as a portal still starting does.
class HeldPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    QDBusMessage question;

public slots:
    QDBusVariant Read(const QString&, const QString&, const QDBusMessage& message) {
        message.setDelayedReply(true);
        question = message;
        return {};
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

class ColorSchemePortalOnABus : public OnAPrivateBus {
protected:
    void SetUp() override {
        OnAPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void answer(uint value) {
        desktop.send(portal.question.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))));
    }

    QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
    QDBusConnection app = bus.connect(QStringLiteral("app"));
    HeldPortal portal;
};

// The app asks without waiting: start-up goes on while the portal is silent (it runs in this very
// thread here, so a call that waited would never hear it), and the answer is taken when it comes.
TEST_F(ColorSchemePortalOnABus, TheAnswerIsTakenWheneverItComesWithoutWaitingForIt) {
    platform::ColorSchemePortal scheme(app, nullptr);
    EXPECT_EQ(scheme.scheme(), ColorScheme::unknown);
    int changes = 0;
    QObject::connect(&scheme, &platform::ColorSchemePortal::changed, [&] { ++changes; });
    ASSERT_TRUE(spinUntil([&] { return portal.question.type() == QDBusMessage::MethodCallMessage; }));
    EXPECT_EQ(scheme.scheme(), ColorScheme::unknown);
    answer(1);
    EXPECT_TRUE(spinUntil([&] { return scheme.scheme() == ColorScheme::dark; }));
    EXPECT_EQ(changes, 1);
}

// A change announced while the first answer is on its way is newer than that answer.
TEST_F(ColorSchemePortalOnABus, AnAnnouncementOutweighsAnOlderAnswer) {
    platform::ColorSchemePortal scheme(app, nullptr);
    ASSERT_TRUE(spinUntil([&] { return portal.question.type() == QDBusMessage::MethodCallMessage; }));
    emit portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                               QDBusVariant(2u));
    ASSERT_TRUE(spinUntil([&] { return scheme.scheme() == ColorScheme::light; }));
    answer(1);
    // The answer has reached the app once a ping sent after it, first by the portal's side and then
    // by the app's, has come back: the bus keeps each connection's messages in order.
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                             QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    ASSERT_EQ(desktop.call(ping, QDBus::Block, 10000).type(), QDBusMessage::ReplyMessage);
    QDBusPendingCallWatcher pinged(app.asyncCall(ping));
    ASSERT_TRUE(spinUntil([&] { return pinged.isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(scheme.scheme(), ColorScheme::light);
}

// Without a bus the scheme stays unknown, at once.
TEST(ColorSchemePortal, WithoutABusNothingIsKnown) {
    const platform::ColorSchemePortal portal(QDBusConnection(QStringLiteral("vantorix-no-bus")), nullptr);
    EXPECT_EQ(portal.scheme(), ColorScheme::unknown);
}

}  // namespace

#include "color_scheme_portal_test.moc"
