/*
 * Checks how a list of running apps becomes two name maps, one keyed by PID and one by bundle
 * path, and how long the cache keeps serving them. The rule test feeds a hand-made list straight
 * to the static functions. The fixture tests drive a cache through a fake registry, whose
 * enumeration and listener counts show when the cache went back to its source, and through a clock
 * that moves only when a test changes `now`. The last test reads the real machine, so it asserts
 * only what must hold whatever is running.
 */
#include "platform/fake/FakeAppRegistry.h"
#include "processes/RunningAppsCache.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::ActivationPolicy;
using platform::RunningApp;
using namespace std::chrono_literals;

RunningApp app(int32_t pid, std::optional<QString> name, std::optional<QString> bundle,
               ActivationPolicy policy = ActivationPolicy::regular) {
    RunningApp a;
    a.pid = pid;
    a.localizedName = std::move(name);
    a.bundlePath = std::move(bundle);
    a.activationPolicy = policy;
    return a;
}

// The two maps filter differently. PID 12 is prohibited, so it is missing by PID yet present by
// bundle; 16 and 17 are the reverse, because of their paths. 13 has no bundle path, 14 no name and
// 15 an empty name, so these appear in neither map.
TEST(RunningAppNames, WhichAppsAreNamed) {
    const QString editorEntry = QStringLiteral("/usr/share/applications/org.example.Editor.desktop");
    const std::vector<RunningApp> running{
        app(10, QStringLiteral("Editor"), editorEntry),
        app(11, QStringLiteral("Tray Helper"), QStringLiteral("/usr/share/applications/tray.desktop"),
            ActivationPolicy::accessory),
        app(12, QStringLiteral("Daemon"), QStringLiteral("/Applications/Daemon.app"), ActivationPolicy::prohibited),
        app(13, QStringLiteral("Loose"), std::nullopt),
        app(14, std::nullopt, QStringLiteral("/Applications/Nameless.app")),
        app(15, QString(), QStringLiteral("/Applications/Empty.app")),
        app(16, QStringLiteral("Bar"), QStringLiteral("/Applications/Foo.app/Contents/Helpers/Bar.app")),
        app(17, QStringLiteral("Plugin"), QStringLiteral("/Library/Plugins/Thing.bundle")),
        app(18, QStringLiteral("Foo"), QStringLiteral("/Applications/Foo.app")),
        // A later app with the same PID replaces the earlier one.
        app(10, QStringLiteral("Editor (new)"), editorEntry),
    };

    const QHash<int32_t, QString> pids = RunningAppsCache::appNames(running);
    const QHash<int32_t, QString> expectedPids{
        {10, QStringLiteral("Editor (new)")}, {11, QStringLiteral("Tray Helper")}, {16, QStringLiteral("Bar")},
        {17, QStringLiteral("Plugin")},       {18, QStringLiteral("Foo")},
    };
    EXPECT_EQ(pids, expectedPids);

    // The policy plays no part; nested bundles and other kinds of bundle are left out.
    const QHash<QString, QString> bundles = RunningAppsCache::bundleNames(running);
    const QHash<QString, QString> expectedBundles{
        {editorEntry, QStringLiteral("Editor (new)")},
        {QStringLiteral("/usr/share/applications/tray.desktop"), QStringLiteral("Tray Helper")},
        {QStringLiteral("/Applications/Daemon.app"), QStringLiteral("Daemon")},
        {QStringLiteral("/Applications/Foo.app"), QStringLiteral("Foo")},
    };
    EXPECT_EQ(bundles, expectedBundles);
}

class RunningAppsCacheTest : public testing::Test {
protected:
    platform::FakeAppRegistry registry;
    RunningAppsCache::Clock::time_point now{};
    // Must stay the last member: it holds the registry and reads `now` through the lambda, so both
    // have to be built before it and outlive it. Its destructor still uses the registry to stop
    // listening.
    RunningAppsCache cache{registry, [this] { return now; }};

    RunningAppsCacheTest() {
        registry.setApps({app(100, QStringLiteral("Editor"), QStringLiteral("/usr/share/applications/editor.desktop"))});
    }
};

TEST_F(RunningAppsCacheTest, ServesTheLastAnswerForUnderAMinute) {
    EXPECT_EQ(registry.listenerCount(), 0u);
    const auto first = cache.snapshot();
    EXPECT_EQ(registry.enumerationCount(), 1);  // one enumeration builds both maps
    EXPECT_EQ(registry.listenerCount(), 1u);
    EXPECT_EQ(first.pids.value(100), QStringLiteral("Editor"));
    EXPECT_EQ(first.bundles.value(QStringLiteral("/usr/share/applications/editor.desktop")), QStringLiteral("Editor"));

    registry.setApps({});  // changed without an event: the cache does not notice
    now += 59'999ms;
    const auto second = cache.snapshot();
    EXPECT_EQ(registry.enumerationCount(), 1);
    EXPECT_EQ(registry.listenerCount(), 1u);  // listening starts once
    EXPECT_EQ(second.pids, first.pids);
    EXPECT_EQ(second.bundles, first.bundles);

    // The read at 59.999 s did not renew the age, which still counts from the first enumeration.
    // At exactly 60 s the answer is already too old, so the emptied app list finally shows.
    now += 1ms;  // exactly 60 s old
    EXPECT_TRUE(cache.snapshot().pids.isEmpty());
    EXPECT_EQ(registry.enumerationCount(), 2);
}

TEST_F(RunningAppsCacheTest, ALaunchOrExitDropsTheCache) {
    cache.snapshot();
    registry.setApps({app(200, QStringLiteral("Player"), QStringLiteral("/usr/share/applications/player.desktop"))});
    // The clock stands still in this test, so the second enumeration can come only from this
    // event.
    registry.simulateLaunchOrExit();
    const auto after = cache.snapshot();
    EXPECT_EQ(registry.enumerationCount(), 2);
    EXPECT_EQ(after.pids, (QHash<int32_t, QString>{{200, QStringLiteral("Player")}}));

    cache.invalidate();
    cache.snapshot();
    EXPECT_EQ(registry.enumerationCount(), 3);
}

TEST_F(RunningAppsCacheTest, StopsListeningWhenDestroyed) {
    {
        // The fixture's own cache takes no snapshot here and so never starts listening; the single
        // listener counted below belongs to `shortLived`.
        RunningAppsCache shortLived(registry, [this] { return now; });
        shortLived.snapshot();
        EXPECT_EQ(registry.listenerCount(), 1u);
    }
    EXPECT_EQ(registry.listenerCount(), 0u);
    registry.simulateLaunchOrExit();  // nothing left to call
}

// The app list stays the same throughout, so each snapshot must hold exactly one app, whether an
// event drops the cache before, during or after it. The join keeps the thread from outliving the
// registry it uses.
TEST_F(RunningAppsCacheTest, EventsFromAnotherThreadWhileSnapshotting) {
    std::thread poster([this] {
        for (int i = 0; i < 200; ++i) registry.simulateLaunchOrExit();
    });
    for (int i = 0; i < 200; ++i) EXPECT_EQ(cache.snapshot().pids.size(), 1);
    poster.join();
}

TEST(RunningAppsCacheLive, AnswersOnTheLiveMachine) {
    // An empty answer passes too, since both loops then have nothing to check.
    const auto snapshot = RunningAppsCache::shared().snapshot();
    for (auto it = snapshot.pids.cbegin(); it != snapshot.pids.cend(); ++it) {
        EXPECT_GT(it.key(), 0);
        EXPECT_FALSE(it.value().isEmpty());
    }
    for (auto it = snapshot.bundles.cbegin(); it != snapshot.bundles.cend(); ++it) EXPECT_FALSE(it.value().isEmpty());
}

}  // namespace
