/*
 * Checks how running Linux processes are turned into apps. A process's cgroup text yields a
 * systemd app unit, the unit name yields candidate ids, and an id is matched to a desktop entry
 * that supplies name, path and activation policy. The parsing steps are tested on plain strings,
 * then LinuxAppRegistry as a whole on a directory tree that takes the place of the root, with
 * proc, cgroup and applications folders inside it. Tests that add or remove processes work on a
 * temporary copy of that tree. The last tests cover the fake registry, desktop entry lookup by
 * name and the choice of windows by process.
 */
#include "platform/fake/FakeAppRegistry.h"
#include "platform/linux/LinuxAppRegistry.h"
#include "platform/desktop/LinuxWorkspace.h"
#include "platform/support/TwoPartPipe.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

using platform::ActivationPolicy;
using platform::LinuxAppRegistry;
using platform::RunningApp;
namespace linuxapps = platform::linuxapps;

namespace {

// The macro must expand to a string literal, since it is joined to "/apps" at compile time. Tests
// read this shared tree in place, so one that needs to change it has to copy it first.
const QString kFixture = QStringLiteral(VANTORIX_FIXTURES "/apps");
// Given without the root, which the registry puts in front itself. The order is the precedence:
// the user's folder comes before the system one, which is how a user's copy of an entry shadows
// the installed one.
const QStringList kDataDirs{QStringLiteral("/home/u/.local/share"), QStringLiteral("/usr/share")};

// Builds an expected value. The root goes in front of the path because the registry reports the
// desktop entry's path with its root included.
RunningApp app(int32_t pid, const QString& name, const QString& relPath, const QString& id,
               ActivationPolicy policy = ActivationPolicy::regular, const QString& root = kFixture) {
    return RunningApp{pid, name, root + relPath, id, policy};
}

TEST(AppUnitNames, CandidateIdsLongestFirst) {
    struct Case {
        const char* unit;
        std::vector<QString> ids;
    };
    // The part after "app-" loses its suffix and its random or instance part, then each plain dash
    // offers a shorter id. "gnome-foo-bar@x-y" drops "@x-y" whole, dash included, and gives three
    // ids. A dash written as \x2d belongs to the name and is no place to split, so the system
    // monitor gives two ids and not four. The raw strings keep such escapes as text for the parser
    // to decode.
    const Case cases[] = {
        {"app-gnome-org.gnome.Terminal-1234.scope", {"gnome-org.gnome.Terminal", "org.gnome.Terminal"}},
        {"app-org.mozilla.firefox-5678.scope", {"org.mozilla.firefox"}},
        {"app-org.kde.dolphin-a1B2c3.scope", {"org.kde.dolphin"}},
        {"app-gnome-org.gnome.Nautilus@abc.service", {"gnome-org.gnome.Nautilus", "org.gnome.Nautilus"}},
        {"app-org.foo.service", {"org.foo"}},
        {"app-gnome-foo-bar@x-y.service", {"gnome-foo-bar", "foo-bar", "bar"}},
        {R"(app-gnome-gnome\x2dsystem\x2dmonitor-99.scope)", {"gnome-gnome-system-monitor", "gnome-system-monitor"}},
        {R"(app-caf\xc3\xa9-1.scope)", {QStringLiteral("caf\u00e9")}},
        // Rejected ids: a path, a climb, a control character, a broken escape, invalid UTF-8.
        {R"(app-x\x2fy-2.scope)", {}},
        {"app-..-1.scope", {}},
        {R"(app-gnome-..\x2f..\x2fetc\x2fevil-1.scope)", {}},
        {R"(app-a\x00b-1.scope)", {}},
        {R"(app-bad\xZZ-1.scope)", {}},
        {R"(app-bad\x2-1.scope)", {}},
        {R"(app-bad\xff-1.scope)", {}},
        // Not app units.
        {"app-org.foo.scope", {}},       // a scope needs its random part
        {"app-org.foo-12!.scope", {}},
        {"app-org.foo-1.slice", {}},
        {"app-.service", {}},
        {"app-@x.service", {}},
        {"session-2.scope", {}},
        {"org.gnome.Terminal-1.scope", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linuxapps::candidateIds(c.unit), c.ids) << c.unit;
    }
}

TEST(AppUnitNames, CandidatesStayBounded) {
    // The frame around the body takes 12 characters, "app-" and "-1.scope", so a body of 243 makes
    // a name of exactly 255.
    const auto unit = [](const std::string& body) { return "app-" + body + "-1.scope"; };
    std::string dashes;
    for (int i = 0; i < 20000; ++i) dashes += "a-";
    // Longer than a file name: no unit the kernel holds.
    EXPECT_TRUE(linuxapps::candidateIds(unit(dashes + "id")).empty());
    const std::string longest = unit(std::string(255 - unit("").size(), 'x'));
    ASSERT_EQ(longest.size(), 255u);
    // A name of 255 characters is still accepted and has no dash to split at, hence one id. With
    // one character more the result is empty.
    EXPECT_EQ(linuxapps::candidateIds(longest).size(), 1u);
    EXPECT_TRUE(linuxapps::candidateIds(longest + "x").empty());

    // Many dashes within the limit: the sixteen longest splits.
    const auto ids = linuxapps::candidateIds(unit(dashes.substr(0, 200) + "id"));
    // The body is 100 times "a-" and then "id", so 101 ids are possible and the cap has to cut
    // them. The first keeps the whole body. The sixteenth has lost 15 segments of two characters,
    // which is why its text starts at offset 30.
    ASSERT_EQ(ids.size(), 16u);
    EXPECT_EQ(ids.front(), QString::fromStdString(dashes.substr(0, 200) + "id"));
    EXPECT_EQ(ids.back(), QString::fromStdString(dashes.substr(30, 170) + "id"));
}

TEST(AppUnitNames, AppUnitPathFromCgroupText) {
    const std::string scope = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.foo-1.scope";
    // The result is the whole path from the leading slash, without the line break, and not just
    // the unit's name.
    EXPECT_EQ(linuxapps::appUnitPath("0::" + scope + "\n"), scope);
    // cgroup v1 and hybrid hierarchies list several lines; any of them may name the unit.
    EXPECT_EQ(linuxapps::appUnitPath("4:memory:/other\n1:name=systemd:" + scope + "\n0::/\n"), scope);
    // A session scope is no app unit, so such a process gets an empty path, the same answer as for
    // text that can't be parsed.
    EXPECT_EQ(linuxapps::appUnitPath("0::/user.slice/user-1000.slice/session-2.scope\n"), "");
    EXPECT_EQ(linuxapps::appUnitPath("0::/\n"), "");
    EXPECT_EQ(linuxapps::appUnitPath("garbage without colons\n\n::\n"), "");
    EXPECT_EQ(linuxapps::appUnitPath(""), "");
}

TEST(DesktopEntries, LocaleChainGroupAndEscapes) {
    // The doubled backslashes leave \s and \t as two characters each, for the parser to decode.
    // The other groups carry their own Name and NoDisplay, so a parser that ignored group headers
    // would pick up wrong values.
    const std::string text =
        "# comment\n"
        "[Other Group]\nName=Not this\n"
        "[Desktop Entry]\n"
        "Name=Files\\sand\\tmore\n"
        "Name[de]=Dateien\n"
        "Name[de_CH]=Dateien (CH)\n"
        "Name=Second Name is ignored\n"
        "NoDisplay = true\r\n"
        "[Desktop Action x]\nName=Action\nNoDisplay=false\n";
    auto de = linuxapps::parseDesktopEntry(text, "de_DE");
    ASSERT_TRUE(de);
    // There is no Name[de_DE], so the lookup drops the country and finds Name[de].
    EXPECT_EQ(de->name, QStringLiteral("Dateien"));
    // The value is found despite the spaces around the equals sign and the carriage return at the
    // line's end, and the later NoDisplay=false of the action group doesn't override it.
    EXPECT_TRUE(de->noDisplay);
    EXPECT_EQ(linuxapps::parseDesktopEntry(text, "de_CH")->name, QStringLiteral("Dateien (CH)"));
    // The encoding is left out of the match, and as no key carries the @euro modifier, the search
    // goes on to Name[de_CH].
    EXPECT_EQ(linuxapps::parseDesktopEntry(text, "de_CH.UTF-8@euro")->name, QStringLiteral("Dateien (CH)"));
    // With no French name the plain Name is used, and of the two plain ones the first counts.
    EXPECT_EQ(linuxapps::parseDesktopEntry(text, "fr_FR")->name, QStringLiteral("Files and more"));
    EXPECT_EQ(linuxapps::parseDesktopEntry(text, "C")->name, QStringLiteral("Files and more"));

    EXPECT_FALSE(linuxapps::parseDesktopEntry("Name=No group\n", "C"));
    // The length is passed because the text holds zero bytes, at which a C string would end. The
    // literal is split after \x7f since the E that follows is a hex digit and would be read as
    // part of the escape.
    EXPECT_FALSE(linuxapps::parseDesktopEntry(std::string("\x7f" "ELF\0\0\x01", 7), "C"));
    // A group without a Name is still a valid entry. The missing name is reported as nullopt, so
    // callers can tell it from text that is no desktop entry at all.
    auto nameless = linuxapps::parseDesktopEntry("[Desktop Entry]\nNoDisplay=false\n", "C");
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->name, std::nullopt);
    EXPECT_FALSE(nameless->noDisplay);
}

TEST(LinuxAppRegistry, FixtureTreeGermanLocale) {
    LinuxAppRegistry registry(kFixture.toStdString(), kDataDirs, QStringLiteral("de_DE"));
    const QString sys = QStringLiteral("/usr/share/applications/");
    // The order counts in the comparison: apps come sorted by pid, one for each unit. Processes
    // such as 101 and 210 are in the tree too but stand behind their unit's main process, so they
    // have no line here.
    const std::vector<RunningApp> expected{
        app(100, "Terminal", sys + "org.gnome.Terminal.desktop", "org.gnome.Terminal"),
        // The user's copy shadows the system one; the action group's Name plays no part.
        app(150, "Firefox Web Browser", "/home/u/.local/share/applications/org.mozilla.firefox.desktop",
            "org.mozilla.firefox"),
        app(160, "Dateien", sys + "org.gnome.Nautilus.desktop", "org.gnome.Nautilus"),
        app(170, QStringLiteral("System\u00fcberwachung"), sys + "gnome-system-monitor.desktop",
            "gnome-system-monitor"),
        app(200, "Tray Helper", sys + "org.example.Tray.desktop", "org.example.Tray", ActivationPolicy::accessory),
        // Both "gnome-calculator" and "calculator" exist: the longer id wins.
        app(230, "Calculator", sys + "gnome-calculator.desktop", "gnome-calculator"),
    };
    EXPECT_EQ(registry.runningApplications(), expected);
}

TEST(LinuxAppRegistry, DefaultNamesWithoutAMatchingLocale) {
    LinuxAppRegistry registry(kFixture.toStdString(), kDataDirs, QStringLiteral("C"));
    auto nautilus = registry.application(160);
    ASSERT_TRUE(nautilus);
    // The same process is "Dateien" under the German locale, so the name depends on the locale
    // given to the constructor.
    EXPECT_EQ(nautilus->localizedName, QStringLiteral("Files"));
    EXPECT_EQ(registry.application(170)->localizedName, QStringLiteral("System Monitor"));
}

// Sets the two lookups apart: application() answers only for the process that stands for its unit,
// the one with the lowest pid, while appForPid() leads from any process of the unit to that app.
TEST(LinuxAppRegistry, LookupByPid) {
    LinuxAppRegistry registry(kFixture.toStdString(), kDataDirs, QStringLiteral("C"));
    ASSERT_TRUE(registry.application(100));
    EXPECT_EQ(registry.application(100)->bundleIdentifier, QStringLiteral("org.gnome.Terminal"));
    // A helper in the same unit is no app of its own, but belongs to one.
    EXPECT_FALSE(registry.application(101));
    ASSERT_TRUE(registry.appForPid(101));
    EXPECT_EQ(registry.appForPid(101)->pid, 100);
    ASSERT_TRUE(registry.appForPid(210));  // a hybrid cgroup listing
    EXPECT_EQ(registry.appForPid(210)->pid, 150);

    // Rejected ids, a missing desktop entry, no app unit, no cgroup file, no such process.
    for (int32_t pid : {180, 185, 190, 220, 240, 999, 0, -1}) {
        EXPECT_FALSE(registry.application(pid)) << pid;
        EXPECT_FALSE(registry.appForPid(pid)) << pid;
    }
}

TEST(LinuxAppRegistry, NoAppUnitsMeansEmpty) {
    QTemporaryDir root;
    // The directory has to exist first, as opening a QFile for writing creates the file but no
    // folders.
    ASSERT_TRUE(QDir(root.path()).mkpath("proc/1"));
    QFile cgroup(root.path() + "/proc/1/cgroup");
    ASSERT_TRUE(cgroup.open(QIODevice::WriteOnly));
    cgroup.write("0::/init.scope\n");
    // QFile buffers what is written. Without the close the registry could read an empty file, and
    // the test would pass without the init.scope line ever being seen.
    cgroup.close();
    LinuxAppRegistry registry(root.path().toStdString(), kDataDirs, QStringLiteral("C"));
    EXPECT_TRUE(registry.runningApplications().empty());
    // No /proc at all.
    LinuxAppRegistry nothing((root.path() + "/absent").toStdString(), kDataDirs, QStringLiteral("C"));
    EXPECT_TRUE(nothing.runningApplications().empty());
}

// A writable copy of the fixture tree, for launches and exits.
class LinuxAppRegistryEvents : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body. The recursive option is needed
    // because a plain directory copy takes only the files at the top level and would leave out the
    // process folders.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        std::filesystem::copy(kFixture.toStdString(), dir_.path().toStdString(),
                              std::filesystem::copy_options::recursive);
    }
    // Takes away the whole process folder, as an exit does. Nothing tells the registry about it;
    // it has to notice at its next look.
    void removeProcess(int pid) {
        std::filesystem::remove_all(dir_.path().toStdString() + "/proc/" + std::to_string(pid));
    }
    // Adds a process whose cgroup file names the given unit. The file is flushed and closed when f
    // goes out of scope, so the process is complete once this returns. The ASSERT leaves only this
    // helper, not the calling test.
    void addProcess(int pid, const std::string& unit) {
        const std::string d = dir_.path().toStdString() + "/proc/" + std::to_string(pid);
        std::filesystem::create_directories(d);
        QFile f(QString::fromStdString(d + "/cgroup"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + unit + "\n").c_str());
    }
    // Each test gets its own fixture object and so its own copy of the tree, deleted at the end.
    // Changes made by one test can't reach another.
    QTemporaryDir dir_;
};

// Listeners are called from within an enumeration that finds the set of apps changed since the
// last one, so each step below changes the tree first and then enumerates.
TEST_F(LinuxAppRegistryEvents, ChangesBetweenEnumerationsNotifyListeners) {
    LinuxAppRegistry registry(dir_.path().toStdString(), kDataDirs, QStringLiteral("C"));
    int calls = 0;
    const auto token = registry.addLaunchOrExitListener([&] { ++calls; });

    registry.runningApplications();  // the first look is the baseline
    registry.runningApplications();
    EXPECT_EQ(calls, 0);

    addProcess(300, "app-org.gnome.Nautilus@second.service");  // a second window of Files
    // The tree starts with six apps. The new unit shares its desktop entry with process 160, but
    // apps are counted by unit, so it is the seventh.
    EXPECT_EQ(registry.runningApplications().size(), 7u);
    EXPECT_EQ(calls, 1);

    addProcess(301, "app-org.gnome.Nautilus@second.service");  // a helper: no new app
    registry.runningApplications();
    EXPECT_EQ(calls, 1);

    removeProcess(150);  // Firefox's main process exits; its helper 210 now stands for the unit
    auto apps = registry.runningApplications();
    // The number of apps stays at seven here. A new main pid for the same unit is enough to count
    // as a change.
    EXPECT_EQ(calls, 2);
    auto firefox = std::find_if(apps.begin(), apps.end(),
                                [](const RunningApp& a) { return a.bundleIdentifier == u"org.mozilla.firefox"; });
    ASSERT_NE(firefox, apps.end());
    EXPECT_EQ(firefox->pid, 210);

    registry.removeListener(token);
    removeProcess(200);
    registry.runningApplications();
    EXPECT_EQ(calls, 2);
}

TEST_F(LinuxAppRegistryEvents, LookupsFollowProcessesThatCameOrWent) {
    LinuxAppRegistry registry(dir_.path().toStdString(), kDataDirs, QStringLiteral("C"));
    // Asked before the change on purpose: whatever the registry remembers about 101 as a helper
    // must not outlive the exit of 100.
    EXPECT_FALSE(registry.application(101));

    removeProcess(100);  // the terminal's main process is gone: 101 is now the lowest of its unit
    ASSERT_TRUE(registry.application(101));
    EXPECT_EQ(registry.application(101)->bundleIdentifier, QStringLiteral("org.gnome.Terminal"));

    addProcess(400, "app-org.example.Tray-9.scope");  // launched after the last enumeration
    ASSERT_TRUE(registry.application(400));
    EXPECT_EQ(registry.application(400)->activationPolicy, ActivationPolicy::accessory);
}

TEST_F(LinuxAppRegistryEvents, EditedDesktopEntryIsReadAgain) {
    LinuxAppRegistry registry(dir_.path().toStdString(), kDataDirs, QStringLiteral("C"));
    // Reads the old entry first, so that the later enumeration has a remembered version to
    // replace.
    EXPECT_EQ(registry.application(200)->activationPolicy, ActivationPolicy::accessory);
    QFile f(dir_.path() + "/usr/share/applications/org.example.Tray.desktop");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Desktop Entry]\nName=Tray App, now shown\n");  // another size, so the cache sees it
    f.close();
    auto tray = registry.runningApplications();
    auto it = std::find_if(tray.begin(), tray.end(), [](const RunningApp& a) { return a.pid == 200; });
    ASSERT_NE(it, tray.end());
    EXPECT_EQ(it->localizedName, QStringLiteral("Tray App, now shown"));
    // The new text has no NoDisplay line, and without it an app counts as regular.
    EXPECT_EQ(it->activationPolicy, ActivationPolicy::regular);
}

TEST(AppUnitNames, CgroupMountFromMountinfo) {
    // Optional fields may stand before the lone dash: here the dash is field seven, in the v1 line
    // below it is field eight after "shared:9". The filesystem type must therefore be found from
    // the dash and not by a fixed position.
    const std::string v2 = "41 31 0:38 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    const std::string v1 = "40 31 0:37 / /sys/fs/cgroup/systemd rw,relatime shared:9 - cgroup cgroup rw,xattr,name=systemd\n";
    const std::string cpu = "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
    struct Case {
        const char* what;
        std::string mountinfo;
        std::optional<linuxapps::CgroupMount> mount;
    };
    // In the hybrid case the cgroup2 line comes before systemd's own, yet the later one wins, so
    // the search can't stop at the first match. The cpu hierarchy is passed over because its
    // options lack name=systemd. The \040 in the escaped mount point is octal for 32, a space. The
    // second member of the result is the mount's root field, the subtree that is visible there.
    const Case cases[] = {
        {"unified", v2, linuxapps::CgroupMount{"/sys/fs/cgroup", "/"}},
        {"hybrid: systemd's own hierarchy", cpu + v2 + v1, linuxapps::CgroupMount{"/sys/fs/cgroup/systemd", "/"}},
        {"legacy: systemd's own hierarchy", cpu + v1, linuxapps::CgroupMount{"/sys/fs/cgroup/systemd", "/"}},
        {"escaped mount point, a subtree", "7 1 0:3 /user.slice /mnt/my\\040cg rw - cgroup2 none rw\n",
         linuxapps::CgroupMount{"/mnt/my cg", "/user.slice"}},
        {"other controllers only", cpu, std::nullopt},
        {"no separator, too few fields", "41 31 0:38 / /sys/fs/cgroup cgroup2 cgroup2 rw\n1 2 - cgroup2 x y\n",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(linuxapps::cgroupMount(c.mountinfo), c.mount) << c.what;
}

// The fixture with a cgroup tree holding the same processes as their cgroup files say, under a
// cgroup2 mount or systemd's v1 hierarchy, as the mount table tells.
class LinuxAppRegistryCgroupTree : public ::testing::TestWithParam<bool> {
protected:
    // Builds the cgroup tree from the copied proc folder, so both sources agree at the start and a
    // test can then change one of them to see which was read. The parameter is true for cgroup2
    // and false for systemd's v1 hierarchy.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        std::filesystem::copy(kFixture.toStdString(), root_, std::filesystem::copy_options::recursive);
        const bool v2 = GetParam();
        const std::string mountPoint = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/systemd";
        write("/proc/self/mountinfo", v2 ? "41 31 0:38 / " + mountPoint + " rw - cgroup2 cgroup2 rw\n"
                                         : "40 31 0:37 / " + mountPoint + " rw - cgroup cgroup rw,name=systemd\n");
        for (const auto& process : std::filesystem::directory_iterator(root_ + "/proc")) {
            std::ifstream in(process.path() / "cgroup");
            std::string line, path;
            while (std::getline(in, line))
                if (line.starts_with("0::")) path = line.substr(3);
            // Covers entries of the proc folder without a cgroup file, for which the stream fails
            // to open and the path stays empty.
            if (path.empty()) continue;
            std::filesystem::create_directories(root_ + mountPoint + path);
            // Opened for appending because processes of one unit share this list; otherwise only
            // the last one written would remain. The directory iterator has no fixed order, so the
            // pids in a list may not be sorted.
            std::ofstream(root_ + mountPoint + path + "/cgroup.procs", std::ios::app)
                << process.path().filename().string() << "\n";
        }
    }
    // Replaces the file's whole content and creates no folders. The temporary stream closes at the
    // end of the statement, so the text can be read right after.
    void write(const std::string& rel, const std::string& text) { std::ofstream(root_ + rel) << text; }
    // The fixture's processes and enough absent ones that the registry walks the tree.
    static std::vector<int32_t> manyPids() {
        // Tests address these by position: index 0 is 100, 1 is 101 and 10 is 220. Add new pids
        // after them, or those indexes must change too.
        std::vector<int32_t> pids{100, 101, 150, 160, 170, 180, 185, 190, 200, 210, 220, 230, 240, 999, 0, -1};
        // Sixteen pids are listed above, so 284 absent ones follow, 5000 to 5283, to reach 300.
        for (int32_t pid = 5000; pids.size() < 300; ++pid) pids.push_back(pid);
        return pids;
    }
    QTemporaryDir dir_;
    std::string root_;
};

TEST_P(LinuxAppRegistryCgroupTree, ManyProcessesAtOnceAgreeWithOneByOne) {
    LinuxAppRegistry registry(root_, kDataDirs, QStringLiteral("C"));
    const std::vector<int32_t> pids = manyPids();
    const auto apps = registry.appsForPids(pids);
    ASSERT_EQ(apps.size(), pids.size());
    // A second registry answers the single lookups, so that they can't draw on anything the first
    // one remembered from its bulk read.
    LinuxAppRegistry oneByOne(root_, kDataDirs, QStringLiteral("C"));
    // Results stand at the index of the pid they were asked for, with an empty one for a pid that
    // has no app.
    for (size_t i = 0; i < pids.size(); ++i) EXPECT_EQ(apps[i], oneByOne.appForPid(pids[i])) << pids[i];
    ASSERT_TRUE(apps[1]);
    EXPECT_EQ(apps[1]->pid, 100);  // a helper finds its unit's main process
    EXPECT_EQ(registry.runningApplications(), oneByOne.runningApplications());
}

TEST_P(LinuxAppRegistryCgroupTree, ManyProcessesAtOnceAreReadFromTheTree) {
    // The tree answers, not the processes' cgroup files: 101's is gone, 220 is in an app unit now.
    std::filesystem::remove(root_ + "/proc/101/cgroup");
    const std::string unit = std::string(GetParam() ? "/sys/fs/cgroup" : "/sys/fs/cgroup/systemd") +
                             "/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.example.Tray-3.scope";
    // Overwrites the tray unit's list, which now claims 220 as well. Since 220's own cgroup file
    // still names no app, an app for it can only come from the tree.
    write(unit + "/cgroup.procs", "200\n220\n");
    LinuxAppRegistry registry(root_, kDataDirs, QStringLiteral("C"));
    const std::vector<int32_t> pids = manyPids();
    const auto apps = registry.appsForPids(pids);
    ASSERT_TRUE(apps[1]);
    EXPECT_EQ(apps[1]->bundleIdentifier, QStringLiteral("org.gnome.Terminal"));
    ASSERT_TRUE(apps[10]);
    // 200 is the lower of the two pids in the list, so it stands for the unit and 220 is its
    // helper.
    EXPECT_EQ(apps[10]->pid, 200);
    // A few are read one by one.
    EXPECT_FALSE(registry.appsForPids({101})[0]);
}

TEST_P(LinuxAppRegistryCgroupTree, ListsAreReadToTheirEnd) {
    const bool v2 = GetParam();
    const std::string mountPoint = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/systemd";
    const std::string unit = mountPoint + "/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                          "app-gnome-org.gnome.Terminal-1234.scope";
    std::filesystem::remove(root_ + "/proc/101/cgroup");  // only the tree knows 101
    LinuxAppRegistry registry(root_, kDataDirs, QStringLiteral("C"));
    // Declared outside the block so that the result outlives the pipes, which are only needed
    // during the read.
    std::vector<std::optional<RunningApp>> apps;
    {
        // The first part holds nothing but a disk mount. A reader that took one short read for the
        // whole table would find no cgroup mount and fall back to the process files, where 101 is
        // missing.
        TwoPartPipe mounts(root_ + "/proc/self/mountinfo", "30 1 8:1 / / rw - ext4 /dev/sda1 rw\n",
                           v2 ? "41 31 0:38 / " + mountPoint + " rw - cgroup2 cgroup2 rw\n"
                              : "40 31 0:37 / " + mountPoint + " rw - cgroup cgroup rw,name=systemd\n");
        // Cutting the list after 100 would likewise lose 101, so the check of apps[1] below
        // depends on both files being read to the end.
        TwoPartPipe procs(root_ + unit + "/cgroup.procs", "100\n", "101\n");
        apps = registry.appsForPids(manyPids());
        EXPECT_TRUE(mounts.split());
        EXPECT_TRUE(procs.split());
    }
    ASSERT_TRUE(apps[0]);
    ASSERT_TRUE(apps[1]);
    EXPECT_EQ(apps[1]->pid, 100);
}

TEST_P(LinuxAppRegistryCgroupTree, ATreeReadOnlyInPartIsNotTrusted) {
    // Deeper than any systemd layout: the walk gives up, and each process's own file answers.
    std::string deep = root_ + (GetParam() ? "/sys/fs/cgroup" : "/sys/fs/cgroup/systemd") + "/system.slice";
    // The 40 nested folders lie under system.slice, away from the app units. The units themselves
    // are thus intact, and only the depth elsewhere makes the walk give up.
    for (int level = 0; level < 40; ++level) deep += "/d";
    std::filesystem::create_directories(deep);
    std::filesystem::remove(root_ + "/proc/101/cgroup");  // only the tree knows 101
    LinuxAppRegistry registry(root_, kDataDirs, QStringLiteral("C"));
    const auto apps = registry.appsForPids(manyPids());
    // The tree does list 101, so an empty answer shows that what was gathered before giving up is
    // dropped as a whole and not mixed with the process files.
    EXPECT_FALSE(apps[1]);
    ASSERT_TRUE(apps[0]);
    EXPECT_EQ(apps[0]->bundleIdentifier, QStringLiteral("org.gnome.Terminal"));
}

// Runs each TEST_P above once per mount kind. The names returned must be unique and made of
// letters, digits or underscores, as the framework puts them into the test's name.
INSTANTIATE_TEST_SUITE_P(Mounts, LinuxAppRegistryCgroupTree, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "cgroup2" : "systemdV1"; });

TEST(LinuxAppRegistry, ManyProcessesWithoutACgroupTreeAreReadOneByOne) {
    LinuxAppRegistry registry(kFixture.toStdString(), kDataDirs, QStringLiteral("C"));
    LinuxAppRegistry oneByOne(kFixture.toStdString(), kDataDirs, QStringLiteral("C"));
    // 101 and 210 are helpers, 150 is a main process and 220 has no app, so the fallback is tried
    // on each kind before the absent pids that fill the list up to 300.
    std::vector<int32_t> pids{101, 150, 210, 220};
    for (int32_t pid = 5000; pids.size() < 300; ++pid) pids.push_back(pid);
    const auto apps = registry.appsForPids(pids);
    for (size_t i = 0; i < pids.size(); ++i) EXPECT_EQ(apps[i], oneByOne.appForPid(pids[i])) << pids[i];
    EXPECT_TRUE(apps[0] && apps[1] && apps[2]);
}

TEST(LinuxAppRegistry, LiveMachineDoesNotFail) {
    // Without arguments the registry looks at the machine the test runs on. What is there is
    // unknown, so only properties that hold for any result are checked, and an empty list passes.
    LinuxAppRegistry registry;
    const auto apps = registry.runningApplications();
    for (size_t i = 1; i < apps.size(); ++i) EXPECT_LT(apps[i - 1].pid, apps[i].pid);
    for (const RunningApp& a : apps) {
        EXPECT_TRUE(a.bundlePath && a.bundlePath->endsWith(u".desktop"));
        EXPECT_EQ(registry.application(a.pid), a);
    }
    // Every process at once, from the cgroup tree where there is one, as one by one.
    std::vector<int32_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Keeps the numbered folders and passes over names such as "self". The check for an empty
        // name matters because all_of is true for an empty range and stoi throws when it finds no
        // digits.
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) pids.push_back(std::stoi(name));
    }
    while (pids.size() < 300) pids.push_back(0);
    const auto many = registry.appsForPids(pids);
    ASSERT_EQ(many.size(), pids.size());
    for (size_t i = 0; i < pids.size(); ++i)
        if (many[i]) {
            EXPECT_TRUE(many[i]->bundlePath) << pids[i];
        }
}

TEST(FakeAppRegistry, AppsHelpersAndEvents) {
    platform::FakeAppRegistry fake;
    fake.setApps({RunningApp{10, QStringLiteral("Ten"), std::nullopt, QStringLiteral("ten"),
                             ActivationPolicy::regular}});
    // Makes 11 a process that belongs to app 10, which gives the fake the same split between
    // application() and appForPid() as the real registry.
    fake.addHelper(11, 10);
    EXPECT_EQ(fake.runningApplications().size(), 1u);
    // Counts calls of runningApplications(), which lets other tests see how often the code they
    // check enumerates.
    EXPECT_EQ(fake.enumerationCount(), 1);
    EXPECT_TRUE(fake.application(10));
    EXPECT_FALSE(fake.application(11));
    EXPECT_EQ(fake.appForPid(11)->pid, 10);

    int calls = 0;
    const auto token = fake.addLaunchOrExitListener([&] { ++calls; });
    EXPECT_EQ(fake.listenerCount(), 1u);
    fake.simulateLaunchOrExit();
    EXPECT_EQ(calls, 1);
    fake.removeListener(token);
    fake.simulateLaunchOrExit();
    EXPECT_EQ(calls, 1);
}

// Installed apps are desktop entries in the applications folders; a name is only ever one file
// name there. Without a window system nothing can be brought forward, and that is what is said.
TEST(LinuxWorkspace, FindsDesktopEntriesByPlainNamesOnlyAndNeverPretends) {
    // Redirects the standard locations for the whole test process, so it must come before the
    // folder is asked for and be switched off again at the end. The entries below then stay out of
    // the user's real applications folder.
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString entry = folder + QStringLiteral("/Player.desktop");
    {
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nName=Player\n");
    }
    QDir(folder).mkpath(QStringLiteral("sub"));
    // Hidden.desktop really exists, and "../applications/Player" leads to a real file as well.
    // Both names are thus refused for their form and not because nothing is there.
    QFile::copy(entry, folder + QStringLiteral("/sub/Hidden.desktop"));

    platform::FakeAppRegistry apps;
    platform::LinuxWorkspace workspace(apps);
    EXPECT_EQ(workspace.applicationsFolderItem(QStringLiteral("Player")), entry);
    EXPECT_EQ(workspace.bundlePathForIdentifier(QStringLiteral("Player")), entry);
    for (const char* name : {"Ghost", "sub/Hidden", "../applications/Player", "..", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(workspace.applicationsFolderItem(QString::fromUtf8(name)));
        EXPECT_FALSE(workspace.bundlePathForIdentifier(QString::fromUtf8(name)));
    }
    // The app has a valid entry, so the false result comes from the missing window system and not
    // from an unknown app.
    EXPECT_FALSE(workspace.activate(RunningApp{42, QStringLiteral("Player"), entry, QStringLiteral("Player"),
                                               ActivationPolicy::regular}));
    EXPECT_FALSE(workspace.activateProcesses({42}));
    EXPECT_FALSE(workspace.revealInFileManager(folder + QStringLiteral("/missing.desktop")));
    // QFile::copy doesn't overwrite, so a file left here would make the copy fail in a later run.
    QFile::remove(folder + QStringLiteral("/sub/Hidden.desktop"));
    QFile::remove(entry);
    QStandardPaths::setTestModeEnabled(false);
}

// The window manager's list, as _NET_CLIENT_LIST and _NET_WM_PID give it: the windows of an app
// unit, or of a program's own processes, in the list's order; a window that names no process is
// nobody's.
TEST(LinuxWorkspace, WindowsAreChosenByTheirProcess) {
    using platform::ClientWindow;
    // Pairs of window id and owning pid. Process 300 has two windows with others between them, and
    // 0x101 has no pid, so it must not match any predicate.
    const std::vector<ClientWindow> windows{
        {0x100, 300}, {0x101, std::nullopt}, {0x102, 301}, {0x103, 500}, {0x104, 300}, {0x105, 999}};
    platform::FakeAppRegistry apps;
    apps.setApps({RunningApp{500, QStringLiteral("Editor"), QStringLiteral("/e.desktop"), QStringLiteral("editor"),
                             ActivationPolicy::regular}});
    // Asks for the owner of the pid and not for the pid itself, so helpers of the unit would match
    // too. A pid without an app gives an empty owner, which has to be tested before it is read.
    const auto inUnit = [&](int32_t pid) {
        const auto owner = apps.appForPid(pid);
        return owner && owner->bundleIdentifier == QStringLiteral("editor");
    };
    const auto among = [](std::vector<int32_t> pids) {
        // The list is captured by copy because the inner lambda is used after among() has
        // returned; a reference would point to a parameter that no longer exists.
        return [pids](int32_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); };
    };
    EXPECT_EQ(platform::windowsOfProcesses(windows, inUnit), std::vector<uint32_t>{0x103});
    // 0x102 stays between the two windows of 300, which shows that the order is the window list's
    // and not grouped by process. The extra parentheses keep the macro from splitting its
    // arguments at the commas in the braces.
    EXPECT_EQ(platform::windowsOfProcesses(windows, among({300, 301})), (std::vector<uint32_t>{0x100, 0x102, 0x104}));
    EXPECT_TRUE(platform::windowsOfProcesses(windows, among({777})).empty());
    EXPECT_TRUE(platform::windowsOfProcesses({}, among({300})).empty());
}

}  // namespace
