#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "platform/fake/FakeSystemStats.h"
#include "processes/AppNames.h"
#include "processes/ProcessFamilies.h"
#include "processes/ProcessSampler.h"
#include "processes/support/ProcessTree.h"

#include <gtest/gtest.h>

#include <QHash>
#include <map>

using namespace testing_processes;

namespace {

ProcEntry entry(int32_t pid, int32_t ppid, const char* name, double cpu = 0, uint64_t footprint = 0) {
    return ProcEntry{pid, ppid, QString::fromUtf8(name), cpu, footprint};
}

// An app-name callback from a fixed map that counts its calls per PID.
struct NameMap {
    QHash<int32_t, QString> names;
    std::map<int32_t, int> calls;
    ProcessFamilies::AppNameForPID callback() {
        return [this](int32_t pid) -> std::optional<QString> {
            ++calls[pid];
            if (names.contains(pid)) return names.value(pid);
            return std::nullopt;
        };
    }
};

TEST(ProcessFamiliesNames, CleanNameOnRealLookingNames) {
    struct Case {
        const char* raw;
        const char* key;
    };
    const Case cases[] = {
        {"", "#unknown-process"},
        {" \t\n ", "#unknown-process"},
        {"  firefox \n", "firefox"},
        {"Google Chrome Helper (Renderer)", "Google Chrome"},
        {"Code Helper (GPU)", "Code"},
        {"Slack Helper", "Slack"},
        {"Isolated Web Co", "Isolated Web Co"},
        {"kworker/0:1", "kworker/0:1"},
        {"systemd", "systemd"},
        {"Web Content (pid 42)", "Web Content"},
        {"python3 (venv)", "python3"},
        {"com.apple.WebKit.WebContent", "com.apple.WebKit"},
        {"com.apple.WebKitX", "com.apple.WebKit"},
        {"com.apple.webkit.Networking", "com.apple.webkit.Networking"},  // case-sensitive
        {"WebKitWebProces", "WebKitWebProces"},
        // Glued to the word before it, Helper is not cut; a later " (" still is.
        {"FooHelper (GPU)", "FooHelper"},
        {"FooHelper", "FooHelper"},
        // Only the first cut; what is left is not trimmed again.
        {"Foo  Helper", "Foo "},
        {"Foo (x) Helper", "Foo (x)"},
        {"Helper", "Helper"},
        {"(sd-pam)", "(sd-pam)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessFamilies::cleanName(QString::fromUtf8(c.raw)), QString::fromUtf8(c.key)) << c.raw;
    }
}

TEST(ProcessFamiliesNames, DisplayAndLegacyNames) {
    auto defaults = platform::makeMemoryDefaults();
    L10n engine(*defaults, [] { return QStringList{QStringLiteral("zh-Hans")}; }, std::nullopt);
    L10n::ScopedShared scope(engine);

    EXPECT_EQ(ProcessFamilies::displayName(QStringLiteral("#unknown-process")), QStringLiteral("未知进程"));
    EXPECT_EQ(ProcessFamilies::displayName(QStringLiteral("com.apple.WebKit")), QStringLiteral("WebKit 网页进程"));
    EXPECT_EQ(ProcessFamilies::displayName(QStringLiteral("Firefox")), QStringLiteral("Firefox"));
    // Other names are never looked up, even when they happen to be keys of the tables.
    EXPECT_EQ(ProcessFamilies::displayText(QStringLiteral("未知进程")), LocalizedText::verbatim(QStringLiteral("未知进程")));

    EXPECT_EQ(ProcessFamilies::canonicalLegacyName(QString()), QStringLiteral("#unknown-process"));
    EXPECT_EQ(ProcessFamilies::canonicalLegacyName(QStringLiteral("Unknown process")), QStringLiteral("#unknown-process"));
    EXPECT_EQ(ProcessFamilies::canonicalLegacyName(QStringLiteral("알 수 없는 프로세스")), QStringLiteral("#unknown-process"));
    EXPECT_EQ(ProcessFamilies::canonicalLegacyName(QStringLiteral("WebKit web content")), QStringLiteral("com.apple.WebKit"));
    EXPECT_EQ(ProcessFamilies::canonicalLegacyName(QStringLiteral("Conteúdo web do WebKit")), QStringLiteral("com.apple.WebKit"));
    EXPECT_EQ(ProcessFamilies::canonicalLegacyName(QStringLiteral("webkit web content")), QStringLiteral("webkit web content"));
    EXPECT_EQ(ProcessFamilies::canonicalLegacyName(QStringLiteral(" Unknown process")), QStringLiteral(" Unknown process"));
    EXPECT_EQ(ProcessFamilies::canonicalLegacyName(QStringLiteral("Safari")), QStringLiteral("Safari"));
}

TEST(ProcessFamiliesAggregate, EmptyInputAndNoCallback) {
    EXPECT_TRUE(ProcessFamilies::aggregate({}).empty());
    const auto families = ProcessFamilies::aggregate({entry(10, 1, "bash", 1, 5), entry(11, 10, "vim", 2, 7)});
    ASSERT_EQ(families.size(), 1u);
    EXPECT_EQ(families[0], (AppFamily{QStringLiteral("bash"), 10, 2, 3.0, 12, false}));
}

TEST(ProcessFamiliesAggregate, RootsStopAtLaunchDaemonMissingParentAndCycles) {
    const std::vector<ProcEntry> entries{
        entry(20, 1, "daemon", 0, 10),     // parent is PID 1: its own root
        entry(21, 0, "orphan", 0, 10),     // no parent
        entry(22, 9999, "stray", 0, 10),   // parent not listed
        entry(30, 31, "ping", 0, 10),      // 30 and 31 name each other as parent
        entry(31, 30, "pong", 0, 20),
    };
    const auto families = ProcessFamilies::aggregate(entries);
    std::map<QString, int32_t> roots;
    for (const AppFamily& f : families) roots[f.name] = f.rootPID;
    EXPECT_EQ(roots[QStringLiteral("daemon")], 20);
    EXPECT_EQ(roots[QStringLiteral("orphan")], 21);
    EXPECT_EQ(roots[QStringLiteral("stray")], 22);
    // The walk from 30 stops at 31 (its parent 30 was visited) and the memo gives 30 the same root.
    EXPECT_EQ(families.size(), 4u);
    const AppFamily* cycle = findByName(families, QStringLiteral("pong"));
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(cycle->processCount, 2);
}

TEST(ProcessFamiliesAggregate, ChainStopsAtItsSixtyFourthPid) {
    // PIDs 1000..1099, each the child of the next one; 1099's parent is PID 1.
    std::vector<ProcEntry> entries;
    for (int32_t i = 0; i < 100; ++i) {
        const QByteArray name = "p" + QByteArray::number(i);
        entries.push_back(entry(1000 + i, i == 99 ? 1 : 1000 + i + 1, name.constData(), 0, 0));
    }
    NameMap names;
    const auto all = ProcessFamilies::aggregate(entries, names.callback());
    const AppFamily* first = findByName(all, QStringLiteral("p63"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->rootPID, 1063);
    EXPECT_EQ(first->processCount, 64);  // p0..p63
    // The walk starting at p64 runs to the top: 36 PIDs.
    const AppFamily* rest = findByName(all, QStringLiteral("p99"));
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->processCount, 36);
    // The callback ran at most once per PID.
    for (const auto& [pid, count] : names.calls) EXPECT_EQ(count, 1) << pid;
}

TEST(ProcessFamiliesAggregate, AppFamiliesMergeByNameAndKeepTheirFirstRoot) {
    NameMap names;
    names.names = {{100, QStringLiteral("Editor")}, {200, QStringLiteral("Editor")}};
    const std::vector<ProcEntry> entries{
        entry(150, 100, "editor-render", 1, 10),
        entry(100, 1, "editor", 1, 10),
        entry(200, 1, "editor", 1, 900),
        entry(300, 1, "Editor", 1, 5000),  // a plain process whose cleaned name is the app's
    };
    const auto families = ProcessFamilies::aggregate(entries, names.callback());
    ASSERT_EQ(families.size(), 1u);
    EXPECT_EQ(families[0], (AppFamily{QStringLiteral("Editor"), 100, 4, 4.0, 5920, true}));

    // A process family that an app joins later turns into an app family rooted at the app.
    const auto later = ProcessFamilies::aggregate({entries[3], entries[2]}, names.callback());
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].rootPID, 200);
    EXPECT_TRUE(later[0].isApp);
}

TEST(ProcessFamiliesAggregate, NonAppRootIsLargestRootFootprintFirstOnTies) {
    const std::vector<ProcEntry> entries{
        entry(10, 1, "worker", 0, 50),
        entry(11, 1, "worker", 0, 80),
        entry(12, 1, "worker", 0, 80),
        entry(13, 11, "child", 0, 999),  // child footprint does not make 11 bigger
    };
    const auto families = ProcessFamilies::aggregate(entries);
    ASSERT_EQ(families.size(), 1u);
    EXPECT_EQ(families[0].rootPID, 11);
    EXPECT_EQ(families[0].footprintBytes, 1209u);
}

TEST(ProcessFamiliesAggregate, SortKeysAndNameTieBreak) {
    const std::vector<ProcEntry> entries{
        entry(10, 1, "small", 10, 100),  entry(11, 1, "large", 10, 900), entry(12, 1, "busy", 30, 1),
        entry(13, 1, "zeta", 0, 500),    entry(14, 1, "alpha", 0, 500),  entry(15, 1, "Émile", 0, 500),
        entry(16, 1, "Emile", 0, 500),
    };
    auto names = [](const std::vector<AppFamily>& families) {
        QStringList out;
        for (const AppFamily& f : families) out << f.name;
        return out;
    };
    EXPECT_EQ(names(ProcessFamilies::aggregate(entries, {}, true)),
              (QStringList{"busy", "large", "small", "Emile", "alpha", "zeta", "Émile"}));
    EXPECT_EQ(names(ProcessFamilies::aggregate(entries, {}, false)),
              (QStringList{"large", "Emile", "alpha", "zeta", "Émile", "small", "busy"}));

    // Families equal on both figures come out in name order whatever the input order, so a cut
    // to the top entries keeps the same culprits every time.
    std::vector<ProcEntry> reversed(entries.rbegin(), entries.rend());
    EXPECT_EQ(names(ProcessFamilies::aggregate(reversed, {}, false)),
              names(ProcessFamilies::aggregate(entries, {}, false)));
    // Names order as composed text: a decomposed "é" sorts after "f", as the composed one does.
    const auto decomposed = ProcessFamilies::aggregate(
        {entry(20, 1, "e\xcc\x81", 0, 5), entry(21, 1, "f", 0, 5)}, {}, false);
    EXPECT_EQ(decomposed[0].name, QStringLiteral("f"));
}

TEST(ProcessFamiliesAggregate, SessionTreeWithRegularAppNames) {
    ProcessTree tree;
    ASSERT_NO_FATAL_FAILURE(loadTree(QStringLiteral("session.tree"), tree));
    tree.processes.setProcess({});  // PID 0 is never sampled
    platform::FakeSystemStats system;
    const auto rows = ProcessSampler::entries(ProcessSampler::snapshot(tree.processes, system), std::nullopt);

    const auto families =
        ProcessFamilies::aggregate(rows, AppNames::regularAppNameCallback(tree.apps), false);
    const AppFamily* firefox = findByName(families, QStringLiteral("Firefox"));
    ASSERT_NE(firefox, nullptr);
    EXPECT_TRUE(firefox->isApp);
    EXPECT_EQ(firefox->rootPID, 2000);
    EXPECT_EQ(firefox->processCount, 3);  // the main process and its two children
    EXPECT_EQ(firefox->footprintBytes, 750 * kMiB);

    // The user manager stands where PID 1 does: what it started roots at itself, so the accessory
    // app, the reparented browser process and the bundles are families of their own, and the two
    // managers, cleaning to one key, are the only members of theirs.
    const AppFamily* manager = findByName(families, QStringLiteral("systemd"));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->processCount, 2);
    EXPECT_EQ(manager->rootPID, 1);
    EXPECT_FALSE(manager->isApp);
    EXPECT_EQ(findByName(families, QStringLiteral("Evolution Alarm Notify")), nullptr);
    for (const char* own : {"evolution-alar", "Socket Process", "Foo", "Sub"}) {
        SCOPED_TRACE(own);
        const AppFamily* family = findByName(families, QString::fromUtf8(own));
        ASSERT_NE(family, nullptr);
        EXPECT_FALSE(family->isApp);
    }
    EXPECT_EQ(findByName(families, QStringLiteral("Foo"))->processCount, 4);  // 500, two helpers, 5100
    EXPECT_EQ(findByName(families, QStringLiteral("Sub"))->processCount, 2);  // with its service

    EXPECT_NE(findByName(families, QStringLiteral("#unknown-process")), nullptr);
    const AppFamily* orphan = findByName(families, QStringLiteral("orphan-worker"));
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->processCount, 3);  // with its two python children
    EXPECT_EQ(orphan->footprintBytes, 175 * kMiB);
}

}  // namespace
