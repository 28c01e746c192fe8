// Rows of a pass: one row per app group, the four top lists, the search matches and the pinned-app
// records, built from hand-made groups and raw processes.

#include "processes/ProcessRows.h"

#include "localization/L10n.h"
#include "platform/AppRegistry.h"
#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Texts resolve in Simplified Chinese, from no tables: the keys themselves.
class ProcessRowsTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::DefaultsStore> defaults = platform::makeMemoryDefaults();
    L10n engine{*defaults, [] { return QStringList{QStringLiteral("zh-Hans")}; }, std::nullopt};
    L10n::ScopedShared scope{engine};
};

RawProc raw(int32_t pid, int32_t ppid, const QString& name, uint64_t footprintMiB = 1, double cpu = 0) {
    RawProc r;
    r.pid = pid;
    r.ppid = ppid;
    r.name = name;
    r.cpuPct = cpu;
    r.footprintBytes = footprintMiB * kMiB;
    r.rssBytes = 2 * footprintMiB * kMiB;
    return r;
}

AppGroup group(const QString& name, int32_t root, std::vector<int32_t> members, uint64_t footprintMiB = 1,
               double cpu = 0, std::vector<QString> memberNames = {}) {
    AppGroup g;
    g.name = name;
    g.rootPID = root;
    g.memberPIDs = std::move(members);
    g.memberNames = memberNames.empty() ? std::vector<QString>{name} : std::move(memberNames);
    g.footprintBytes = footprintMiB * kMiB;
    g.cpuPercent = cpu;
    return g;
}

QStringList names(const std::vector<ZQProcessInfo>& rows) {
    QStringList out;
    for (const ZQProcessInfo& r : rows) out << r.displayName;
    return out;
}

TEST(FriendlyName, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/libexec/sync-agent --daemon", "sync-agent"},
        {"(daemon)", "daemon"},
        {"--verbose", "verbose"},
        {"", "unknown"},
        {"   ", "unknown"},
        {"  /opt/tool/  -x", "tool"},
        {"(--)", "unknown"},
        {"/", "/"},
        {"a/b/", "b"},
        {"Foo Helper", "Foo"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ZQViviviEngine::friendlyName(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST_F(ProcessRowsTest, GroupRowSumsItsMembers) {
    ProcessRows::Inputs in;
    in.totalPhysMem = 1000 * kMiB;
    RawProc a = raw(10, 1, "Editor", 100, 30);
    a.diskBytesPerSec = 500;
    a.diskReadBytes = 7000;
    a.diskWriteBytes = 3000;
    RawProc b = raw(11, 10, "Editor Helper", 50, 5);
    b.diskBytesPerSec = 20;
    b.diskReadBytes = 1;
    in.raw = {a, b, raw(99, 1, "#unknown", 1)};
    in.groups = {group("Editor", 10, {10, 11, 12 /* not in the raw list */}, 150, 35, {"Editor", "Editor Helper"}),
                 group("#unknown-process", 99, {99}, 1)};
    // No entry under the group's name: the largest of the members' entries.
    in.netApps = {{"editor helper", 100.9, 0.5}, {"EDITOR HELPER", 10, 0}, {"Editor", -5, 1}};
    in.netApps.erase(in.netApps.begin() + 2);

    const ProcessPassResult result = ProcessRows::build(in);
    ASSERT_EQ(result.topCPU.size(), 2u);
    ZQProcessInfo expected;
    expected.pid = 10;
    expected.user = "user";
    expected.cpu = 35;
    expected.mem = 15;
    expected.footprintMB = 150;
    expected.rssMB = 300;
    expected.displayName = "Editor";
    expected.processCount = 3;
    expected.memberPIDs = {10, 11, 12};
    expected.searchNames = {"Editor", "Editor Helper"};
    expected.diskBytesPerSec = 520;
    expected.diskReadBytes = 7001;
    expected.diskWriteBytes = 3000;
    expected.diskCumulativeBytes = 10001;
    expected.netBytesPerSec = 10;  // two entries differing in case: the later one counts
    EXPECT_EQ(result.topCPU[0], expected);
    EXPECT_EQ(result.topCPU[1].displayName, QStringLiteral("未知进程"));
}

TEST_F(ProcessRowsTest, NetworkRatesByGroupNameFirst) {
    ProcessRows::Inputs in;
    in.raw = {raw(1, 0, "a"), raw(2, 0, "b")};
    in.groups = {group("Mail", 1, {1}, 1, 0, {"mail-sync", "mailer"}), group("Other", 2, {2})};
    in.netApps = {{"mailer", 70, 0}, {"mail-sync", 90, 0}, {"mail", 5.7, 0}, {"nan", std::nan(""), 0}};
    EXPECT_EQ(ProcessRows::build(in).topCPU[0].netBytesPerSec, 5);  // truncated, by the group's name
    in.netApps.erase(in.netApps.begin() + 2);
    EXPECT_EQ(ProcessRows::build(in).topCPU[0].netBytesPerSec, 90);  // the largest member entry
}

TEST_F(ProcessRowsTest, TopLists) {
    ProcessRows::Inputs in;
    in.limit = 3;
    // Given in CPU order, as attribution sorts them.
    in.groups = {group("cpu-heavy", 1, {1}, 10, 90), group("b-mem", 2, {2}, 500, 50), group("a-mem", 3, {3}, 500, 40),
                 group("disk", 4, {4}, 20, 30), group("net", 5, {5}, 30, 20)};
    in.raw = {raw(1, 0, "x"), raw(2, 0, "x"), raw(3, 0, "x"), raw(4, 0, "x"), raw(5, 0, "x")};
    in.raw[3].diskBytesPerSec = 100;
    in.raw[0].diskReadBytes = 1'000'000;  // idle but with history: after the active one
    in.raw[1].diskReadBytes = 5;
    in.netApps = {{"net", 1000, 0}, {"a-mem", 1000, 0}, {"disk", 1, 0}};

    const ProcessPassResult r = ProcessRows::build(in);
    EXPECT_EQ(names(r.topCPU), (QStringList{"cpu-heavy", "b-mem", "a-mem"}));
    EXPECT_EQ(names(r.topMEM), (QStringList{"a-mem", "b-mem", "net"}));       // equal footprints by name
    EXPECT_EQ(names(r.topDISK), (QStringList{"disk", "cpu-heavy", "b-mem"}));  // rate, then totals
    EXPECT_EQ(names(r.topNET), (QStringList{"a-mem", "net", "disk"}));          // equal rates by name
    in.limit = 10;
    EXPECT_EQ(ProcessRows::build(in).topNET.size(), 5u);  // rows with nothing stay in the lists
}

TEST_F(ProcessRowsTest, WithoutGroupsTheRegularAppsStandIn) {
    int asked = 0;
    const auto apps = [&asked] {
        ++asked;
        std::vector<platform::RunningApp> list(4);
        list[0].pid = 40;
        list[0].localizedName = QStringLiteral("Files");
        list[1].pid = 41;
        list[1].localizedName = QStringLiteral("Tray");
        list[1].activationPolicy = platform::ActivationPolicy::accessory;
        list[2].pid = 42;
        list[2].localizedName = QString();
        list[3].pid = 43;
        list[3].localizedName = QStringLiteral("Mail");
        return list;
    };
    ProcessRows::Inputs in;
    in.runningApps = apps;
    in.limit = 1;
    ProcessPassResult r = ProcessRows::build(in);
    ZQProcessInfo files;
    files.pid = 40;
    files.user = "user";
    files.displayName = "Files";
    ASSERT_EQ(r.topCPU.size(), 2u);  // not cut to the limit
    EXPECT_EQ(r.topCPU[0], files);
    EXPECT_EQ(r.topCPU[1].displayName, "Mail");
    EXPECT_EQ(r.topMEM, r.topCPU);
    EXPECT_TRUE(r.topDISK.empty());
    EXPECT_TRUE(r.topNET.empty());

    // A limit of 0 leaves topCPU empty too.
    in.groups = {group("g", 1, {1})};
    in.limit = 0;
    r = ProcessRows::build(in);
    EXPECT_EQ(names(r.topCPU), (QStringList{"Files", "Mail"}));
    EXPECT_TRUE(r.topDISK.empty());
    in.limit = 1;
    asked = 0;
    EXPECT_EQ(names(ProcessRows::build(in).topCPU), QStringList{"g"});
    EXPECT_EQ(asked, 0);
}

TEST_F(ProcessRowsTest, Search) {
    ProcessRows::Inputs in;
    for (int32_t i = 0; i < 150; ++i)
        in.groups.push_back(group(QStringLiteral("Worker %1").arg(i), 1000 + i, {1000 + i}));
    in.groups.push_back(group("4242", 7, {7}));
    in.groups.push_back(group("Café", 8, {8, 4242}, 1, 0, {"Café", "crème-helper"}));
    in.groups.push_back(group("#unknown-process", 9, {9}, 1, 0, {"kworker"}));

    const auto search = [&](const char* text) {
        in.filter = QString::fromUtf8(text).trimmed();
        return ProcessRows::build(in).filtered;
    };
    EXPECT_TRUE(search("").empty());
    EXPECT_TRUE(search("   ").empty());
    const auto workers = search("worker");
    ASSERT_EQ(workers.size(), 100u);  // 153 match; the first 100 in the groups' order
    EXPECT_EQ(workers.front().displayName, "Worker 0");
    EXPECT_EQ(workers.back().displayName, "Worker 99");
    EXPECT_EQ(names(search("4242")), QStringList{"Café"});  // a member PID, not the name "4242"
    EXPECT_EQ(names(search("7")), QStringList{"4242"});      // the root PID
    EXPECT_EQ(names(search("cafe")), QStringList{"Café"});  // case and accents ignored
    EXPECT_EQ(names(search("CREME")), QStringList{"Café"}); // a member's name
    EXPECT_EQ(names(search("未知")), QStringList{"未知进程"});  // the display name
    EXPECT_TRUE(search("-1").empty());                       // no group has PID -1
}

class PinnedTest : public ProcessRowsTest {
protected:
    ZQWatchedAppInfo pinned(const QString& query) {
        in.queries = {query};
        auto watched = ProcessRows::build(in).watched;
        EXPECT_EQ(watched.size(), 1u);
        return watched.empty() ? ZQWatchedAppInfo{} : watched.front();
    }
    ProcessRows::Inputs in;
};

TEST_F(PinnedTest, GroupRanking) {
    in.raw = {raw(12, 1, "monkeys", 5), raw(30, 1, "x"), raw(31, 1, "x"), raw(32, 1, "x")};
    in.groups = {group("12 Monkeys", 30, {30}, 900), group("tool", 12, {12}, 1),
                 group("My Editor", 31, {31}, 800), group("Editor Pro", 32, {32}, 700), group("Editor", 33, {33}, 1)};
    EXPECT_EQ(pinned("12").appName, "tool");          // the PID before a name that starts with it
    EXPECT_EQ(pinned("editor").appName, "Editor");    // equal, whatever the footprints
    in.groups.erase(in.groups.begin() + 4);
    EXPECT_EQ(pinned("editor").appName, "Editor Pro");  // then a prefix
    in.groups.erase(in.groups.begin() + 3);
    EXPECT_EQ(pinned("EDITOR").appName, "My Editor");   // then containment
}

TEST_F(PinnedTest, EqualMatchesByFootprintThenPID) {
    in.groups = {group("Notes A", 20, {20}, 5), group("Notes B", 10, {10}, 5), group("Notes C", 30, {30}, 9)};
    EXPECT_EQ(pinned("notes").primaryPID, 30);
    in.groups.pop_back();
    EXPECT_EQ(pinned("notes").primaryPID, 10);
}

TEST_F(PinnedTest, RecordFromAGroup) {
    RawProc a = raw(50, 1, "Mail", 10, 3);
    a.diskBytesPerSec = 4;
    a.diskReadBytes = 100;
    a.diskWriteBytes = 50;
    in.raw = {a, raw(51, 50, "mail-helper", 20, 4)};
    in.groups = {group("Mail", 50, {50, 51}, 30, 7, {"Mail", "mail-helper"})};
    in.netApps = {{"mail-helper", 300, 0}};

    const ZQWatchedAppInfo info = pinned("MAIL");
    ZQWatchedAppInfo expected;
    expected.id = info.id;
    expected.query = "MAIL";
    expected.appName = "Mail";
    expected.primaryPID = 50;
    expected.familyPIDs = {50, 51};
    expected.totalCPU = 7;
    expected.totalFootprintMB = 30;
    expected.totalRSSMB = 60;
    expected.totalDiskBytesPerSec = 4;
    expected.totalDiskReadBytes = 100;
    expected.totalDiskWriteBytes = 50;
    expected.totalDiskCumulativeBytes = 150;
    expected.totalNetBytesPerSec = 300;  // no entry for "mail" nor the query: the members' largest
    expected.isRunning = true;
    EXPECT_EQ(info, expected);
    EXPECT_FALSE(info.id.isNull());
}

TEST_F(PinnedTest, MemberNamesNeedThreeCharacters) {
    in.raw = {raw(60, 1, "Suite", 10), raw(61, 60, "qxserver", 3), raw(62, 61, "worker", 2), raw(63, 1, "qx", 1),
              raw(64, 1, "qx --child", 1), raw(65, 1, "qxy", 1), raw(66, 61, "other", 4)};
    in.groups = {group("Suite", 60, {60, 61, 62, 66}, 19, 0, {"Suite", "other", "qxserver", "worker"})};
    in.appNames = {{61, QStringLiteral("QX Server")}};

    // Three characters found in a member's name select the group.
    EXPECT_EQ(pinned("xse").primaryPID, 60);

    // Two are not enough: the record comes from the process, its descendants and its namesakes.
    const ZQWatchedAppInfo info = pinned("xs");
    EXPECT_TRUE(info.isRunning);
    EXPECT_EQ(info.primaryPID, 61);
    EXPECT_EQ(info.appName, "QX Server");
    EXPECT_EQ(info.familyPIDs, (std::vector<int32_t>{61, 62, 66}));
    EXPECT_DOUBLE_EQ(info.totalFootprintMB, 9);
    EXPECT_DOUBLE_EQ(info.totalRSSMB, 18);

    // "qx" itself: equal name; its namesakes "qx --child" count, "qxy" does not.
    const ZQWatchedAppInfo qx = pinned("qx");
    EXPECT_EQ(qx.primaryPID, 63);
    EXPECT_EQ(qx.appName, "qx");
    EXPECT_EQ(qx.familyPIDs, (std::vector<int32_t>{63, 64}));
}

TEST_F(PinnedTest, RawCandidatesRankPrefixThenWordStartThenSubstring) {
    in.raw = {raw(70, 1, "happy", 900), raw(71, 1, "my-py", 500), raw(72, 1, "py-serve", 1)};
    EXPECT_EQ(pinned("py").primaryPID, 72);
    in.raw.pop_back();
    EXPECT_EQ(pinned("py").primaryPID, 71);
    in.raw.pop_back();
    EXPECT_EQ(pinned("py").primaryPID, 70);
}

TEST_F(PinnedTest, RawCandidatesByPidAndAppName) {
    in.raw = {raw(80, 1, "", 1), raw(81, 1, "helper", 1)};
    in.appNames = {{80, QStringLiteral("Calendar")}, {81, QString()}};
    // An app name equal to, inside, or containing the query.
    const ZQWatchedAppInfo cal = pinned("calendar app");
    EXPECT_EQ(cal.primaryPID, 80);
    EXPECT_EQ(cal.appName, "Calendar");
    EXPECT_EQ(pinned("81").primaryPID, 81);
    // A process without a name is named after the query.
    in.appNames.remove(80);
    EXPECT_EQ(pinned("80").appName, "80");
    // An empty app name is in no query.
    EXPECT_FALSE(pinned("zzz").isRunning);
}

TEST_F(PinnedTest, NotRunningAndFreshIds) {
    in.raw = {raw(1, 0, "init")};
    in.groups = {group("init", 1, {1})};
    const ZQWatchedAppInfo info = pinned("Nothing Like It");
    ZQWatchedAppInfo expected;
    expected.id = info.id;
    expected.query = "Nothing Like It";
    expected.appName = "Nothing Like It";
    EXPECT_EQ(info, expected);

    in.queries = {"init", "Nothing Like It"};
    const auto first = ProcessRows::build(in).watched;
    const auto second = ProcessRows::build(in).watched;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0].id, first[1].id);
    EXPECT_NE(first[0].id, second[0].id);  // a new identity every pass
    in.queries.clear();
    EXPECT_TRUE(ProcessRows::build(in).watched.empty());
}

}  // namespace
