// Whether a tray is there, as the session bus tells it: a StatusNotifierWatcher (a panel such as
// waybar) may come after the app, and its host (the bar that shows the icons) after the watcher; the
// watcher may go and come back, and a host may leave while the watcher stays. Only a watcher with a
// host can take icons, and an icon counts as ours when the process behind it is.
#include "platform/desktop/TrayPresence.h"
#include "platform/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QStringList>

#include <functional>

namespace {

const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// A watcher as panels keep one: hosts and items register with it, and it tells of each. Its
// properties count how often they were read, so a test knows the presence has asked.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    int reads = 0;
    bool host = false;
    QStringList registered;

    QStringList items() {
        ++reads;
        return registered;
    }
    bool hostRegistered() {
        ++reads;
        return host;
    }
    void registerHost() {
        host = true;
        emit StatusNotifierHostRegistered();
    }
    void unregisterHost() {
        host = false;
        emit StatusNotifierHostUnregistered();
    }
    void registerItem(const QString& item) {
        registered << item;
        emit StatusNotifierItemRegistered(item);
    }
    void unregisterItem(const QString& item) {
        registered.removeAll(item);
        emit StatusNotifierItemUnregistered(item);
    }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
};

class TrayPresenceOnABus : public OnAPrivateBus {
protected:
    void SetUp() override {
        OnAPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(panel.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                         QDBusConnection::ExportAllSignals | QDBusConnection::ExportAllProperties));
    }
    // The panel's watcher takes its name, as a new one: no host yet.
    void watcherUp() { ASSERT_TRUE(panel.registerService(watcherName)); }
    void watcherDown() {
        watcher.host = false;
        watcher.registered.clear();
        ASSERT_TRUE(panel.unregisterService(watcherName));
    }
    // Until the presence has read both of the watcher's properties since `since` reads.
    bool asked(int since) { return spinUntil([&] { return watcher.reads >= since + 2; }); }

    QDBusConnection panel = bus.connect(QStringLiteral("panel"));
    QDBusConnection app = bus.connect(QStringLiteral("app"));
    FakeWatcher watcher;
};

// What the presence told: its appearances, its changes, and how often one of them left no tray.
struct Counts {
    int appeared = 0, gone = 0, changed = 0;
    explicit Counts(platform::TrayPresence& presence) {
        QObject::connect(&presence, &platform::TrayPresence::appeared, [this] { ++appeared; });
        QObject::connect(&presence, &platform::TrayPresence::changed, [this, &presence] {
            ++changed;
            if (present && !presence.present()) ++gone;
            present = presence.present();
        });
    }
    bool present = false;
};

// A watcher alone is no tray: the icons would go nowhere. Its host, registering a moment later, is.
// The watcher that restarts is a new one, with no host until one registers again.
TEST_F(TrayPresenceOnABus, AWatcherCountsOnlyOnceItsHostRegisters) {
    platform::TrayPresence presence(app, nullptr);
    Counts counts(presence);
    EXPECT_FALSE(presence.present());

    watcherUp();
    ASSERT_TRUE(asked(0));
    // The host's signal comes after the answers to what was asked: once it is seen, so were they.
    watcher.registerHost();
    EXPECT_TRUE(spinUntil([&] { return counts.appeared == 1; }));
    EXPECT_TRUE(presence.statusNotifierHost());
    EXPECT_TRUE(presence.present());

    watcherDown();
    EXPECT_TRUE(spinUntil([&] { return counts.gone == 1; }));
    EXPECT_FALSE(presence.present());

    const int reads = watcher.reads;
    watcherUp();
    ASSERT_TRUE(asked(reads));
    watcher.registerHost();
    EXPECT_TRUE(spinUntil([&] { return counts.appeared == 2; }));
    EXPECT_EQ(counts.gone, 1);

    // A host leaving while the watcher stays: no host is left, the watcher says when asked.
    watcher.unregisterHost();
    EXPECT_TRUE(spinUntil([&] { return counts.gone == 2; }));
    EXPECT_FALSE(presence.statusNotifierHost());
}

// A watcher there at start, its host registered already, and an icon of ours listed: all read
// without waiting, and told as they come.
TEST_F(TrayPresenceOnABus, AWatcherAndHostThereAtStartComeAsAnAppearance) {
    watcher.host = true;
    watcher.registered << app.baseService() + QStringLiteral("/StatusNotifierItem");
    watcherUp();
    platform::TrayPresence presence(app, nullptr);
    Counts counts(presence);
    EXPECT_TRUE(spinUntil([&] { return counts.appeared == 1 && presence.ownIconHosted(); }));
}

// Our icon counts once the watcher lists it with a host registered; another process's never does
// (the same bus seen by another app, to which these icons are not its own); and ours stops
// counting when the watcher drops it, when the host leaves, and when the watcher goes. Each change
// is told.
TEST_F(TrayPresenceOnABus, OurIconCountsWhileTheWatcherListsItWithAHost) {
    platform::TrayPresence presence(app, nullptr);
    platform::TrayPresence other(app, nullptr, [](uint) { return false; });
    Counts counts(presence);
    watcherUp();
    ASSERT_TRUE(asked(0));
    const QString item = app.baseService() + QStringLiteral("/StatusNotifierItem");
    const auto told = [&](const std::function<void()>& act, bool hosted) {
        const int before = counts.changed;
        act();
        return spinUntil([&] { return counts.changed > before && presence.ownIconHosted() == hosted; });
    };

    watcher.registerItem(item);
    EXPECT_TRUE(told([&] { watcher.registerHost(); }, true));
    EXPECT_FALSE(other.ownIconHosted());
    EXPECT_TRUE(other.statusNotifierHost());

    EXPECT_TRUE(told([&] { watcher.unregisterItem(item); }, false));
    EXPECT_TRUE(told([&] { watcher.registerItem(item); }, true));
    EXPECT_TRUE(told([&] { watcher.unregisterHost(); }, false));
    EXPECT_TRUE(told([&] { watcher.registerHost(); }, true));
    EXPECT_TRUE(told([&] { watcherDown(); }, false));
    EXPECT_FALSE(presence.present());
    EXPECT_FALSE(other.ownIconHosted());
}

}  // namespace

#include "tray_presence_test.moc"
