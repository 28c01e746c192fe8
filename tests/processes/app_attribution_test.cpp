/*
 * These tests check how processes are attributed to applications: finding the bundle in an
 * executable path, choosing one owner per process, merging owners into groups, and looking up a
 * group's name by PID. They build identities by hand and step up in scope, since path rules feed
 * ownership, ownership feeds grouping, and groups feed the owner index. One test replaces the
 * hand-written path table with every short string over a small alphabet, checked against a plain
 * reference version of the rule. The last test runs a whole fixture tree through the identity
 * cache, grouping and index, so a change in an earlier rule can also show up there.
 */
#include "processes/AppAttribution.h"
#include "processes/ProcIdentityCache.h"
#include "processes/support/ProcessTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testing_processes;

namespace {

// Builds an identity with just the fields a test cares about. The path defaults to nullopt,
// meaning no known executable path, and passing {} gives the same. Responsible PID and app unit
// are not set here; tests that need them assign them afterwards.
ProcessIdentity ident(int32_t pid, const char* name, std::optional<QString> path = std::nullopt,
                      uint64_t footprint = 0, double cpu = 0) {
    ProcessIdentity p;
    p.pid = pid;
    p.name = QString::fromUtf8(name);
    p.executablePath = std::move(path);
    p.cpuPercent = cpu;
    p.footprintBytes = footprint;
    return p;
}

// An empty name makes group() fall back to the bundle's own file name without its suffix, so
// /Applications/Foo.app becomes "Foo".
QString noName(const QString&) { return {}; }

TEST(AppAttributionPaths, OutermostAppBundle) {
    struct Case {
        const char* path;
        // nullopt means the path must yield no bundle at all, which is distinct from an empty
        // bundle path.
        std::optional<const char*> bundle;
    };
    const Case cases[] = {
        {"/Applications/Foo.app/Contents/MacOS/Foo", "/Applications/Foo.app"},
        {"/Applications/Foo.app/Contents/Helpers/Bar.app/Contents/MacOS/Bar", "/Applications/Foo.app"},
        {"/opt/Foo.app", "/opt/Foo.app"},
        {"Foo.app/x", "Foo.app"},
        {"//opt//Foo.app//x", "//opt//Foo.app"},
        {"/opt/.app/Foo.app/x", "/opt/.app/Foo.app"},  // ".app" alone is no bundle
        {"/opt/.app/x", std::nullopt},
        {"/opt/Foo.apps/x", std::nullopt},
        {"/opt/Foo.APP/x", std::nullopt},
        {"/usr/libexec/tool", std::nullopt},
        {"", std::nullopt},
        {"/opt/Ünï.app/Contents/MacOS/Ünï", "/opt/Ünï.app"},
    };
    for (const Case& c : cases) {
        // fromUtf8 keeps the non-ASCII case intact; the returned bundle must be a verbatim prefix
        // of the path, doubled slashes included.
        const auto got = AppAttribution::outermostAppBundle(QString::fromUtf8(c.path));
        if (c.bundle) {
            // This has to be fatal, because the next line dereferences the optional.
            ASSERT_TRUE(got.has_value()) << c.path;
            EXPECT_EQ(*got, QString::fromUtf8(*c.bundle)) << c.path;
        } else {
            EXPECT_FALSE(got.has_value()) << c.path;
        }
    }
    EXPECT_TRUE(AppAttribution::isXPCService(QStringLiteral("/System/Library/Frameworks/Baz.framework/XPCServices/Qux.xpc/Contents/MacOS/Qux")));
    // The service may be the last component, with nothing inside it named.
    EXPECT_TRUE(AppAttribution::isXPCService(QStringLiteral("/x/Qux.xpc")));
    // As with ".app", a component that is only the suffix does not count.
    EXPECT_FALSE(AppAttribution::isXPCService(QStringLiteral("/x/.xpc/y")));
    // The letters "xpc" in a name are not enough; the component has to end in ".xpc".
    EXPECT_FALSE(AppAttribution::isXPCService(QStringLiteral("/usr/bin/xpcproxy")));
    EXPECT_FALSE(AppAttribution::isXPCService(QString()));
}

// Every path of up to six characters from the ones that matter, against the rules read word for
// word: split into components, the first (or any) one longer than its suffix that ends in it.
TEST(AppAttributionPaths, BundleAndServiceMatchTheirComponentRulesOnEveryShortPath) {
    // The reference walks the components and tracks where each one starts. For "c/a.app" it skips
    // "c", moves start to 2, and returns the first 2 + 5 characters, which is the whole path.
    const auto firstComponentEndingIn = [](const QString& path, QStringView suffix) -> std::optional<QString> {
        qsizetype start = 0;
        for (const QStringView component : QStringView(path).split(u'/')) {
            // The strict comparison rejects a bare ".app": its size equals that of the suffix.
            if (component.size() > suffix.size() && component.endsWith(suffix))
                return path.left(start + component.size());
            // The extra one is the slash that split() removed. An empty component from a leading
            // or doubled slash thus still advances by one, which keeps the prefix length right.
            start += component.size() + 1;
        }
        return std::nullopt;
    };
    const QString alphabet = QStringLiteral("/.apxc");
    std::vector<QString> paths{QString()};
    // Each round extends the strings of the longest length so far by one character, and the last
    // element always has that length. Starting from the empty string, six rounds over six
    // characters give 1 + 6 + 36 + ... + 46656 = 55987 paths.
    for (size_t from = 0; paths.back().size() < 6;) {
        // The end is fixed before the inner loop because push_back grows the vector; testing
        // against paths.size() there would never finish.
        const size_t to = paths.size();
        // Indices stay valid when push_back reallocates, where iterators or references into the
        // vector would not.
        for (size_t i = from; i < to; ++i)
            for (const QChar c : alphabet) paths.push_back(paths[i] + c);
        from = to;
    }
    size_t bundles = 0, services = 0;
    for (const QString& path : paths) {
        const auto bundle = firstComponentEndingIn(path, u".app");
        // A fatal check stops at the first mismatch, so a broken rule does not print thousands of
        // failures.
        ASSERT_EQ(AppAttribution::outermostAppBundle(path), bundle) << path.toStdString();
        const bool service = firstComponentEndingIn(path, u".xpc").has_value();
        ASSERT_EQ(AppAttribution::isXPCService(path), service) << path.toStdString();
        bundles += bundle.has_value();
        services += service;
    }
    // The real count is 40 for each suffix: 5 paths like "a.app", 30 with one more character in
    // front, and 5 with a trailing slash.
    EXPECT_GE(bundles, 30u);  // not a table of misses alone
    EXPECT_GE(services, 30u);
}

TEST(AppAttributionOwner, RulesInOrder) {
    const QString fooMain = QStringLiteral("/Applications/Foo.app/Contents/MacOS/Foo");
    const QString service = QStringLiteral("/System/Library/XPCServices/Qux.xpc/Contents/MacOS/Qux");
    // This map plays the part of the current pass: a responsible PID can only be followed if it is
    // a key here.
    QHash<int32_t, ProcessIdentity> byPID;
    byPID.insert(500, ident(500, "Foo", fooMain));
    byPID.insert(501, ident(501, "tool", QStringLiteral("/usr/bin/tool")));
    byPID.insert(502, ident(502, "nopath"));

    // Asks for the owner of an XPC service with the given responsible PID. Only that PID varies
    // between the calls, so a different result can come from nothing else.
    auto xpc = [&](std::optional<int32_t> responsible, int32_t pid = 700) {
        ProcessIdentity p = ident(pid, "Qux Helper (Service)", service);
        p.responsiblePID = responsible;
        return AppAttribution::owner(p, byPID);
    };
    const ProcessOwner foo = ProcessOwner::app(QStringLiteral("/Applications/Foo.app"));
    // The fallback name comes from the service's path. The process is called "Qux Helper
    // (Service)", so using its process name would fail every case below that expects qux.
    const ProcessOwner qux = ProcessOwner::process(QStringLiteral("Qux"));
    EXPECT_EQ(AppAttribution::owner(byPID[500], byPID), foo);
    EXPECT_EQ(xpc(500), foo);
    EXPECT_EQ(xpc(1), qux);           // the launch daemon
    EXPECT_EQ(xpc(700), qux);         // itself
    EXPECT_EQ(xpc(9999), qux);        // not in this pass
    EXPECT_EQ(xpc(501), qux);         // responsible process outside any bundle
    EXPECT_EQ(xpc(502), qux);         // responsible process without a path
    EXPECT_EQ(xpc(std::nullopt), qux);

    // A non-service with a responsible PID is not attributed through it.
    ProcessIdentity plain = ident(701, "plain", QStringLiteral("/usr/bin/plain"));
    // PID 500 is Foo's main executable, so following it here would wrongly give Foo.
    plain.responsiblePID = 500;
    EXPECT_EQ(AppAttribution::owner(plain, byPID), ProcessOwner::process(QStringLiteral("plain")));

    // An app unit places a process in its app; a path inside a bundle still comes first.
    ProcessIdentity inUnit = ident(800, "Isolated Web Co", QStringLiteral("/usr/lib/firefox/firefox"));
    // The firefox path lies in no bundle, which lets the unit decide; the desktop file's path
    // becomes the app owner's text.
    inUnit.unitApp = UnitApp{QStringLiteral("/usr/share/applications/firefox.desktop"), 2000};
    EXPECT_EQ(AppAttribution::owner(inUnit, byPID), ProcessOwner::app(QStringLiteral("/usr/share/applications/firefox.desktop")));
    // The unit is still set, so this result shows precedence between the two and not the absence
    // of one.
    inUnit.executablePath = fooMain;
    EXPECT_EQ(AppAttribution::owner(inUnit, byPID), foo);

    // A blank name with no path leaves nothing to identify the process, so it gets a fixed
    // placeholder.
    EXPECT_EQ(AppAttribution::owner(ident(900, "  "), byPID), ProcessOwner::process(QStringLiteral("#unknown-process")));
    // Owners compare by case and text.
    const ProcessOwner sameText = ProcessOwner::process(QStringLiteral("/Applications/Foo.app"));
    EXPECT_NE(foo, sameText);
    // Equal hashes for unequal owners would be legal, but this pins that the kind of owner goes
    // into the hash along with the text.
    EXPECT_NE(qHash(foo), qHash(sameText));
    EXPECT_EQ(qHash(foo), qHash(ProcessOwner::app(QStringLiteral("/Applications/Foo.app"))));
}

TEST(AppAttributionGroup, AppWithHelpersRootsAtItsMainExecutable) {
    const QString helper = QStringLiteral("/Applications/Foo.app/Contents/Frameworks/Foo Helper.app/Contents/MacOS/Foo Helper");
    const QString nested = QStringLiteral("/Applications/Foo.app/Contents/MacOS/Sub.app/Contents/MacOS/Sub");
    // The input is deliberately out of PID order, and the GPU helper has the largest footprint.
    // Choosing 500 as root therefore follows neither input order, lowest PID nor size.
    const std::vector<ProcessIdentity> all{
        ident(450, "Foo Helper", helper, 20),
        ident(500, "Foo", QStringLiteral("/Applications/Foo.app/Contents/MacOS/Foo"), 10),
        ident(400, "Foo Helper (GPU)", helper, 30),
        ident(300, "Sub", nested, 5),
    };
    auto groups = AppAttribution::group(all, noName);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, QStringLiteral("Foo"));
    EXPECT_TRUE(groups[0].isApp);
    EXPECT_EQ(groups[0].rootPID, 500);  // the nested app at 300 is no main executable
    // Members come out by ascending PID whatever the input order.
    EXPECT_EQ(groups[0].memberPIDs, (std::vector<int32_t>{300, 400, 450, 500}));
    EXPECT_EQ(groups[0].memberNames, (std::vector<QString>{"Foo", "Foo Helper", "Foo Helper (GPU)", "Sub"}));
    EXPECT_EQ(groups[0].processCount(), 4);
    // 20 + 10 + 30 + 5, the nested app included.
    EXPECT_EQ(groups[0].footprintBytes, 65u);

    // Only the helpers: the lowest PID.
    groups = AppAttribution::group({all[0], all[2]}, noName);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rootPID, 400);
}

// The callback's answer is used as it stands unless it is blank; only then does the bundle's file
// name take over. Trimming decides blankness but does not alter the key, so two names differing in
// outer spaces would be different keys.
TEST(AppAttributionGroup, KeysFromTheAppNameCallback) {
    const auto at = [](const char* bundle) {
        return ident(10, "x", QString::fromUtf8(bundle) + QStringLiteral("/Contents/MacOS/x"));
    };
    struct Case {
        const char* bundle;
        const char* appName;
        const char* key;
    };
    const Case cases[] = {
        {"/Applications/Foo.app", "Foo Pro", "Foo Pro"},
        {"/Applications/Foo.app", "  Foo  ", "  Foo  "},  // as returned, untrimmed
        {"/Applications/Foo.app", " \n", "Foo"},
        {"/Applications/Foo.app", "", "Foo"},
        {"Foo.app", "", "Foo"},
    };
    int calls = 0;
    for (const Case& c : cases) {
        const auto groups = AppAttribution::group({at(c.bundle)}, [&](const QString& bundle) {
            ++calls;
            EXPECT_EQ(bundle, QString::fromUtf8(c.bundle));
            return QString::fromUtf8(c.appName);
        });
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].name, QString::fromUtf8(c.key)) << c.bundle << " / '" << c.appName << "'";
    }
    // One call for each of the five cases, each of which has a single process in a bundle.
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(AppAttribution::group({}, [&](const QString&) {
                    ++calls;
                    return QString();
                }).empty());
    // The count is unchanged, so empty input never reached the callback.
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(AppAttribution::ownerIndex({}).isEmpty());
}

TEST(AppAttributionGroup, MergingRootsSumsAndOrder) {
    // NaN and negative CPU readings must count as zero; a single NaN added to the sum would turn
    // the whole total into NaN.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // A standalone process with the app's name joins it; two copies of an app merge by name.
    auto groups = AppAttribution::group(
        {
            ident(800, "Foo", QStringLiteral("/usr/local/bin/Foo"), 1, nan),
            ident(900, "Foo", QStringLiteral("/Applications/Foo.app/Contents/Frameworks/Foo Helper.app/Contents/MacOS/Foo"), 1, -1),
            ident(950, "Foo", QStringLiteral("/Users/me/Foo.app/Contents/MacOS/Foo"), 1, 2),
        },
        noName);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].isApp);
    // 800 has the lowest PID but is in no bundle, and 900 runs from a helper nested inside
    // Foo.app. Only 950 sits directly in its outermost bundle's Contents/MacOS.
    EXPECT_EQ(groups[0].rootPID, 950);
    // 0 + 0 + 2: the NaN and the -1 add nothing.
    EXPECT_EQ(groups[0].cpuPercent, 2.0);
    EXPECT_EQ(groups[0].memberNames, (std::vector<QString>{"Foo"}));

    // Without a main executable, the standalone member may be the root.
    groups = AppAttribution::group({ident(800, "Foo", QStringLiteral("/usr/local/bin/Foo")),
                                    ident(900, "Foo Helper", QStringLiteral("/Applications/Foo.app/Contents/Frameworks/H.app/Contents/MacOS/H"))},
                                   noName);
    ASSERT_EQ(groups.size(), 1u);
    // 900 is only a helper, so the lowest PID of the merged group wins, and that includes the
    // standalone 800.
    EXPECT_EQ(groups[0].rootPID, 800);

    // Without app members: the largest footprint, the lowest PID among equals.
    groups = AppAttribution::group({ident(9, "w", {}, 10), ident(7, "w", {}, 30), ident(5, "w", {}, 30)}, noName);
    EXPECT_EQ(groups[0].rootPID, 5);
    EXPECT_FALSE(groups[0].isApp);
    EXPECT_TRUE(groups[0].memberNames == std::vector<QString>{"w"});

    // CPU and footprint rank these three differently, so the two sort modes cannot be mistaken for
    // each other.
    const std::vector<ProcessIdentity> abc{ident(1, "B", {}, 300, 5), ident(2, "A", {}, 100, 5), ident(3, "C", {}, 200, 7)};
    auto names = [](const std::vector<AppGroup>& gs) {
        QStringList out;
        for (const AppGroup& g : gs) out << g.name;
        return out;
    };
    // C leads with 7; A and B tie at 5 and fall back to name order.
    EXPECT_EQ(names(AppAttribution::group(abc, noName)), (QStringList{"C", "A", "B"}));
    // Passing false sorts by footprint instead: 300, 200, 100.
    EXPECT_EQ(names(AppAttribution::group(abc, noName, false)), (QStringList{"B", "C", "A"}));

    // A PID in two groups keeps the later group's name.
    AppGroup first{QStringLiteral("one"), 1, false, {1, 2}, {}, 0, 0};
    AppGroup second{QStringLiteral("two"), 2, false, {2, 3}, {}, 0, 0};
    // Groups are entered in order, so for the shared PID 2 the second write replaces the first.
    // Members 1, 2 and 3 leave three entries.
    const auto index = AppAttribution::ownerIndex({first, second});
    EXPECT_EQ(index.value(1), QStringLiteral("one"));
    EXPECT_EQ(index.value(2), QStringLiteral("two"));
    EXPECT_EQ(index.size(), 3);
}

// The whole road of a pass on a desktop session: identities, then groups named by the registry.
TEST(AppAttributionGroup, SessionTree) {
    ProcessTree tree;
    // A fatal failure inside the helper returns only from the helper; this wrapper also ends the
    // test, so nothing runs on a half-loaded tree.
    ASSERT_NO_FATAL_FAILURE(loadTree(QStringLiteral("session.tree"), tree));
    // The cache is given the tree's own processes and apps. The tree is declared first and so is
    // destroyed last.
    ProcIdentityCache cache(tree.processes, &tree.apps);
    const auto identities = cache.identities(rawRecords(tree.processes));
    QHash<QString, QString> bundleNames;
    // Both fields are dereferenced directly, so every running app in the fixture must carry a
    // bundle path and a name.
    for (const auto& app : tree.apps.runningApplications()) bundleNames.insert(*app.bundlePath, *app.localizedName);
    // The registry's name comes first; the cache is asked only for bundles no running app has
    // registered.
    const auto groups = AppAttribution::group(identities, [&](const QString& bundle) {
        return bundleNames.contains(bundle) ? bundleNames.value(bundle) : cache.bundleDisplayName(bundle);
    });

    struct Expected {
        const char* why;
        const char* name;
        bool isApp;
        int32_t rootPID;
        std::vector<int32_t> members;
    };
    const Expected expected[] = {
        {"an app with two helpers, and a standalone process with its name", "Foo", true, 500, {400, 450, 500, 5100}},
        {"nested bundles and a service, none the suite's main executable", "Suite", true, 600, {600, 610}},
        {"an app unit, the reparented process included", "Firefox", true, 2000, {2000, 2010, 2020, 2030}},
        {"an accessory app is still an app", "Evolution Alarm Notify", true, 2100, {2100}},
        {"an orphan stands alone; its children go by their own name", "orphan-worker", false, 3000, {3000}},
        {"two copies of a tool: the larger footprint", "python3", false, 3401, {3400, 3401}},
        {"an unreadable path groups by name", "kworker/0:1", false, 950, {950}},
        {"a nameless process", "#unknown-process", false, 3500, {3500}},
        {"the system and the user manager share a name", "systemd", false, 1, {1, 900}},
        {"a parent that is not listed changes nothing", "stray", false, 3100, {3100}},
    };
    // Equal sizes rule out extra groups, which the lookups by name below would not notice.
    ASSERT_EQ(groups.size(), std::size(expected));
    for (const Expected& e : expected) {
        const AppGroup* g = findByName(groups, QString::fromUtf8(e.name));
        ASSERT_NE(g, nullptr) << e.why;
        EXPECT_EQ(g->isApp, e.isApp) << e.why;
        EXPECT_EQ(g->rootPID, e.rootPID) << e.why;
        EXPECT_EQ(g->memberPIDs, e.members) << e.why;
    }
    EXPECT_DOUBLE_EQ(findByName(groups, QStringLiteral("Foo"))->cpuPercent, 200.0);
    // The order is case-sensitive: lowercase "firefox" comes after all the capitalised names.
    EXPECT_EQ(findByName(groups, QStringLiteral("Firefox"))->memberNames,
              (std::vector<QString>{"Isolated Web Co", "RDD Process", "Socket Process", "firefox"}));

    const auto index = AppAttribution::ownerIndex(groups);
    EXPECT_EQ(index.value(2030), QStringLiteral("Firefox"));
    EXPECT_EQ(index.value(610), QStringLiteral("Suite"));
    // One entry per identity means no process was left without a group.
    EXPECT_EQ(index.size(), static_cast<qsizetype>(identities.size()));

    // Sorted by CPU, then by name.
    for (size_t i = 1; i < groups.size(); ++i) {
        EXPECT_GE(groups[i - 1].cpuPercent, groups[i].cpuPercent);
    }
    // Foo totals 200, so Firefox, being first, has to reach at least that.
    EXPECT_EQ(groups.front().name, QStringLiteral("Firefox"));
}

}  // namespace
