/*
 * Checks how ProcIdentityCache turns a listing of raw records into identities, adding each
 * process's path, app unit and responsible process, and how long it remembers them. A test puts
 * processes into the fake source and apps into the fake registry, passes a listing to
 * identities(), then looks both at the answers and at how often the sources were asked. Those
 * counts matter as much as the values, since a cache that forgot everything would still give right
 * answers. Passes build on each other: a process left out of one listing is forgotten, so the
 * order of calls within a test is part of what it checks.
 */
#include "platform/fake/FakeAppRegistry.h"
#include "platform/fake/FakeProcessSource.h"
#include "processes/ProcIdentityCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

namespace {

using Raw = ProcIdentityCache::RawRecord;

// The two paths both hold an .xpc under XPCServices; what differs is that this one lies inside an
// .app and the next does not. The responsible process is asked for only in the second case.
const QString kInsideApp = QStringLiteral("/Applications/Foo.app/Contents/XPCServices/Bar.xpc/Contents/MacOS/Bar");
const QString kSystemXpc = QStringLiteral("/System/Library/Frameworks/Baz.framework/XPCServices/Qux.xpc/Contents/MacOS/Qux");

// What the source knows of a process. Its start time must equal the one given to raw() for the
// same PID, or the cache takes the two for different processes and leaves the path out.
platform::ProcessRecord proc(int32_t pid, uint64_t start, const QString& path, const char* name = "p") {
    platform::ProcessRecord r;
    r.pid = pid;
    r.ppid = 1;
    r.startTime = start;
    r.name = QString::fromUtf8(name);
    r.executablePath = path;
    return r;
}

// What a listing says of a process, without its path. The fixed 1.5 and 64 come back unchanged in
// the identity, which the first test compares whole.
Raw raw(int32_t pid, uint64_t start, const char* name = "p") { return Raw{pid, 1, QString::fromUtf8(name), 1.5, 64, start, std::nullopt}; }

// A registry that calls back into the program from appForPid, as the live one does when its scan
// notices a launch and tells its listeners.
class CallingBackRegistry final : public platform::AppRegistry {
public:
    // Keeps a reference only, so the wrapped registry must outlive this one.
    explicit CallingBackRegistry(platform::AppRegistry& inner) : inner_(inner) {}
    // Runs on the thread that called appForPid, before the answer is fetched; when empty it is
    // skipped.
    std::function<void()> onAppForPid;
    int asked = 0;

    std::vector<platform::RunningApp> runningApplications() override { return inner_.runningApplications(); }
    std::optional<platform::RunningApp> application(int32_t pid) override { return inner_.application(pid); }
    std::optional<platform::RunningApp> appForPid(int32_t pid) override {
        ++asked;
        if (onAppForPid) onAppForPid();
        return inner_.appForPid(pid);
    }
    ListenerToken addLaunchOrExitListener(Listener listener) override {
        return inner_.addLaunchOrExitListener(std::move(listener));
    }
    void removeListener(ListenerToken token) override { inner_.removeListener(token); }

private:
    platform::AppRegistry& inner_;
};

// The caches from make() hold references to these members and write to the counters, so a cache
// must not outlive its test. Each test gets a fresh fixture, with all counts at zero.
struct ProcIdentityCacheTest : ::testing::Test {
    platform::FakeProcessSource processes;
    platform::FakeAppRegistry apps;
    std::map<int32_t, int32_t> responsibleAnswers;  // pid -> answer
    std::map<int32_t, int> responsibleCalls;
    int lookups = 0;
    std::map<QString, int> displayCalls;

    // Counts two things apart: `lookups` goes up when the cache fetches the function,
    // `responsibleCalls` when it calls that function for a PID. With `withResponsible` false the
    // fetch gives an empty function, as on a system that has none.
    ProcIdentityCache make(bool withResponsible = true) {
        ProcIdentityCache::ResponsibleLookup lookUp = [this, withResponsible]() -> ProcIdentityCache::ResponsibleFn {
            ++lookups;
            if (!withResponsible) return {};
            return [this](int32_t pid) {
                ++responsibleCalls[pid];
                auto it = responsibleAnswers.find(pid);
                // A PID without a prepared answer gets 0, which the cache takes as "none".
                return it == responsibleAnswers.end() ? 0 : it->second;
            };
        };
        return ProcIdentityCache(processes, &apps, lookUp, [this](const QString& path) {
            ++displayCalls[path];
            return ProcIdentityCache::fileDisplayName(path);
        });
    }
};

TEST_F(ProcIdentityCacheTest, IdentityCarriesTheRecordAndItsPath) {
    ProcIdentityCache cache = make();
    processes.setProcess(proc(10, 1, QStringLiteral("/usr/bin/tool")));
    processes.setProcess(proc(11, 1, QString()));
    EXPECT_TRUE(cache.identities({}).empty());

    const auto ids = cache.identities({raw(10, 1, "tool"), raw(11, 1, "kworker"), raw(12, 1, "gone")});
    ASSERT_EQ(ids.size(), 3u);
    ProcessIdentity expected{10, 1, QStringLiteral("tool"), QStringLiteral("/usr/bin/tool"), std::nullopt, 1.5, 64, std::nullopt};
    EXPECT_EQ(ids[0], expected);
    EXPECT_FALSE(ids[1].executablePath.has_value());  // unreadable: absent, never empty
    EXPECT_FALSE(ids[2].executablePath.has_value());  // vanished before its path was read
}

TEST_F(ProcIdentityCacheTest, PathsAreLookedUpOncePerProcessWhileItStaysListed) {
    ProcIdentityCache cache = make();
    processes.setProcess(proc(10, 1, QStringLiteral("/usr/bin/tool")));
    processes.setProcess(proc(11, 1, QString()));
    cache.identities({raw(10, 1), raw(11, 1)});
    // One read for each PID, the one with the empty path included.
    EXPECT_EQ(processes.readsWith(platform::kPath), 2);

    // A failed lookup is remembered too.
    cache.identities({raw(10, 1), raw(11, 1)});
    EXPECT_EQ(processes.readsWith(platform::kPath), 2);

    // A pass without 11 forgets it; it is looked up afresh when it comes back.
    processes.setProcess(proc(11, 1, QStringLiteral("/usr/bin/late")));
    cache.identities({raw(10, 1)});
    const auto ids = cache.identities({raw(10, 1), raw(11, 1)});
    // Two reads from the first pass and one for 11 on its return; 10 stayed listed throughout and
    // cost nothing more.
    EXPECT_EQ(processes.readsWith(platform::kPath), 3);
    EXPECT_EQ(ids[1].executablePath, QStringLiteral("/usr/bin/late"));
}

TEST_F(ProcIdentityCacheTest, ReusedPidDoesNotInheritIdentity) {
    ProcIdentityCache cache = make();
    apps.setApps({platform::RunningApp{500, QStringLiteral("Editor"), QStringLiteral("/usr/share/applications/editor.desktop"),
                                       QStringLiteral("editor"), platform::ActivationPolicy::regular}});
    // Makes the registry answer with app 500 when asked about PID 700.
    apps.addHelper(700, 500);
    processes.setProcess(proc(700, 100, QStringLiteral("/usr/lib/editor/editor")));
    auto ids = cache.identities({raw(700, 100)});
    ASSERT_TRUE(ids[0].unitApp.has_value());
    EXPECT_EQ(ids[0].unitApp->mainPID, 500);

    // PID 700 now names another program, started later, outside the app's unit.
    apps.addHelper(700, 0);
    processes.setProcess(proc(700, 200, QStringLiteral("/usr/bin/other")));
    ids = cache.identities({raw(700, 200)});
    EXPECT_EQ(ids[0].executablePath, QStringLiteral("/usr/bin/other"));
    EXPECT_FALSE(ids[0].unitApp.has_value());

    // Reused between the listing and the path read: the new program's path is not taken.
    processes.setProcess(proc(701, 400, QStringLiteral("/usr/bin/newcomer")));
    // The listing says start 300 but the source now holds start 400 for PID 701, so the path
    // belongs to a later process.
    ids = cache.identities({raw(701, 300)});
    EXPECT_FALSE(ids[0].executablePath.has_value());
}

TEST_F(ProcIdentityCacheTest, RegistryIsAskedWithoutTheCacheLock) {
    CallingBackRegistry registry(apps);
    ProcIdentityCache cache(processes, &registry, [] { return ProcIdentityCache::ResponsibleFn{}; });
    const QString entry = QStringLiteral("/usr/share/applications/editor.desktop");
    apps.setApps({platform::RunningApp{500, QStringLiteral("Editor"), entry, QStringLiteral("editor"),
                                       platform::ActivationPolicy::regular}});
    processes.setProcess(proc(500, 1, QStringLiteral("/usr/bin/editor")));

    // Another thread needs the cache while the registry is being asked: it must not have to wait.
    bool blocked = false;
    // Declared outside the callback so that the threads outlive it: joining inside would hang for
    // good if the cache did hold its lock there, instead of failing after the bound.
    std::vector<std::thread> others;
    registry.onAppForPid = [&] {
        std::promise<QString> named;
        // The future has to be taken before the promise is moved into the thread.
        std::future<QString> answer = named.get_future();
        others.emplace_back([&cache, named = std::move(named)]() mutable {
            named.set_value(cache.bundleDisplayName(QStringLiteral("/opt/Tool.app")));
        });
        // A generous bound: only a lock held across this call makes the other thread wait at all.
        blocked = answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    };
    const auto ids = cache.identities({raw(500, 1)});
    // Joined before the checks, because a failing ASSERT returns at once and destroying a joinable
    // thread ends the program.
    for (std::thread& t : others) t.join();
    EXPECT_FALSE(blocked);
    ASSERT_TRUE(ids[0].unitApp.has_value());
    EXPECT_EQ(ids[0].unitApp->bundlePath, entry);
    EXPECT_EQ(cache.bundleDisplayName(entry), QStringLiteral("Editor"));

    // The unit is remembered while the process stays listed: the registry is not asked again.
    registry.onAppForPid = nullptr;
    // Compared with a later count rather than a fixed number, so the test does not depend on how
    // often the first pass asked.
    const int asked = registry.asked;
    EXPECT_EQ(cache.identities({raw(500, 1)})[0].unitApp, ids[0].unitApp);
    EXPECT_EQ(registry.asked, asked);
}

TEST_F(ProcIdentityCacheTest, ResponsibleProcessOnlyForServicesOutsideBundles) {
    ProcIdentityCache cache = make();
    processes.setProcess(proc(20, 1, kInsideApp));
    processes.setProcess(proc(21, 1, kSystemXpc));
    processes.setProcess(proc(22, 1, kSystemXpc));
    processes.setProcess(proc(23, 1, QStringLiteral("/usr/bin/tool")));
    responsibleAnswers = {{20, 500}, {21, 0}, {22, 1}, {23, 500}};

    auto ids = cache.identities({raw(20, 1), raw(21, 1), raw(22, 1), raw(23, 1)});
    EXPECT_FALSE(ids[0].responsiblePID.has_value());
    EXPECT_FALSE(ids[1].responsiblePID.has_value());
    EXPECT_EQ(ids[2].responsiblePID, 1);
    EXPECT_FALSE(ids[3].responsiblePID.has_value());
    // Comparing the whole map also shows that 20 and 23 were never asked about, though an answer
    // of 500 was waiting for each.
    EXPECT_EQ(responsibleCalls, (std::map<int32_t, int>{{21, 1}, {22, 1}}));

    // 0 counts as none and is asked again; a found answer is kept.
    responsibleAnswers[21] = 600;
    ids = cache.identities({raw(20, 1), raw(21, 1), raw(22, 1), raw(23, 1)});
    EXPECT_EQ(ids[1].responsiblePID, 600);
    EXPECT_EQ(responsibleCalls, (std::map<int32_t, int>{{21, 2}, {22, 1}}));
    // Two passes and three calls, yet the function itself was fetched once.
    EXPECT_EQ(lookups, 1);
}

TEST_F(ProcIdentityCacheTest, WithoutResponsibleFunctionNoneIsFound) {
    ProcIdentityCache cache = make(false);
    processes.setProcess(proc(21, 1, kSystemXpc));
    EXPECT_FALSE(cache.identities({raw(21, 1)})[0].responsiblePID.has_value());
    EXPECT_FALSE(cache.identities({raw(21, 1)})[0].responsiblePID.has_value());
    // An empty function is remembered as well: the second pass does not fetch again.
    EXPECT_EQ(lookups, 1);
    EXPECT_FALSE(ProcIdentityCache::systemResponsibleFunction());
}

TEST_F(ProcIdentityCacheTest, BundleDisplayNames) {
    ProcIdentityCache cache = make();
    EXPECT_EQ(cache.bundleDisplayName(QStringLiteral("/Applications/Foo.app")), QStringLiteral("Foo"));
    EXPECT_EQ(cache.bundleDisplayName(QStringLiteral("/Applications/Foo.app")), QStringLiteral("Foo"));
    EXPECT_EQ(displayCalls[QStringLiteral("/Applications/Foo.app")], 1);
    EXPECT_EQ(cache.bundleDisplayName(QStringLiteral("/opt/Foo")), QStringLiteral("Foo"));
    // Nothing is left once the suffix is taken off, so the name is empty.
    EXPECT_EQ(cache.bundleDisplayName(QStringLiteral("/opt/.app")), QString());

    // An app unit's bundle is named by the registry.
    const QString entry = QStringLiteral("/usr/share/applications/org.gnome.TextEditor.desktop");
    apps.setApps({platform::RunningApp{30, QStringLiteral("Text Editor"), entry, QStringLiteral("org.gnome.TextEditor"),
                                       platform::ActivationPolicy::regular}});
    processes.setProcess(proc(30, 1, QStringLiteral("/usr/bin/gnome-text-editor")));
    // Has to come before the name is asked for: this pass is where the cache meets the app unit of
    // PID 30 and its name.
    cache.identities({raw(30, 1)});
    EXPECT_EQ(cache.bundleDisplayName(entry), QStringLiteral("Text Editor"));
    // The path-based naming was never tried for this entry; it could not have given "Text Editor"
    // from the file name.
    EXPECT_EQ(displayCalls.count(entry), 0u);
}

}  // namespace
