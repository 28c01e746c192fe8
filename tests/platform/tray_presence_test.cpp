// Whether a tray is there, as the session bus tells it: a StatusNotifierWatcher (a panel such as
// waybar) may come after the app, go, and come back.
#include "platform/desktop/TrayPresence.h"
#include "platform/support/PrivateBus.h"

#include <gtest/gtest.h>


namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

class TrayPresenceOnABus : public OnAPrivateBus {
protected:
    QDBusConnection panel = bus.connect(QStringLiteral("panel"));
    QDBusConnection app = bus.connect(QStringLiteral("app"));
};

TEST_F(TrayPresenceOnABus, AWatcherThatComesLateGoesAndComesBackIsSeenEachTime) {
    platform::TrayPresence presence(app, nullptr);
    int appeared = 0, gone = 0;
    QObject::connect(&presence, &platform::TrayPresence::appeared, [&] { ++appeared; });
    QObject::connect(&presence, &platform::TrayPresence::gone, [&] { ++gone; });
    EXPECT_FALSE(presence.present());

    ASSERT_TRUE(panel.registerService(watcherName));
    EXPECT_TRUE(spinUntil([&] { return appeared == 1; }));
    EXPECT_TRUE(presence.present());

    ASSERT_TRUE(panel.unregisterService(watcherName));
    EXPECT_TRUE(spinUntil([&] { return gone == 1; }));
    EXPECT_FALSE(presence.present());

    ASSERT_TRUE(panel.registerService(watcherName));
    EXPECT_TRUE(spinUntil([&] { return appeared == 2; }));
    EXPECT_TRUE(presence.present());
    EXPECT_EQ(gone, 1);
}

// A watcher already there is told without waiting for the bus: it comes as an appearance.
TEST_F(TrayPresenceOnABus, AWatcherThereAtStartComesAsAnAppearance) {
    ASSERT_TRUE(panel.registerService(watcherName));
    platform::TrayPresence presence(app, nullptr);
    int appeared = 0;
    QObject::connect(&presence, &platform::TrayPresence::appeared, [&] { ++appeared; });
    EXPECT_TRUE(spinUntil([&] { return appeared == 1 && presence.present(); }));
}

}  // namespace
