// The view model's side samples, pinned apps, app actions, lag history queries and report export.

#include "processes/PinnedAppsLogic.h"
#include "viewmodel/fake/ViewModelTestAccess.h"
#include "viewmodel/support/ViewModelHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <utility>

namespace {

using namespace testwindows;

LocalizedText keyWith(const char* key, const LagCulprit& culprit) {
    return LocalizedText::key(QString::fromUtf8(key), {LocalizedArg::text(culprit.displayText())});
}

LagCulprit culpritNamed(const QString& name) { return LagCulprit(name, 77, 1, 0, 0, true); }

BatteryStatus batteryIn(ChargingState state) {
    BatteryStatus battery;
    battery.chargePercent = 60;
    battery.state = state;
    return battery;
}

TimelineRangeSelection preset(TimelineRangePreset p) {
    TimelineRangeSelection selection;
    selection.preset = p;
    return selection;
}

QDateTime utc(int y, int m, int d, int h = 12) { return QDateTime(QDate(y, m, d), QTime(h, 0), QTimeZone::utc()); }

class ViewModelActionsTest : public testing::Test {
protected:
    ViewModelHarness h;

    ZQViviviViewModel& startShowing(std::vector<WindowFacts> windows) {
        h.show(std::move(windows));
        ZQViviviViewModel& vm = h.start();
        h.finishBuilds();
        return vm;
    }
    // One refresh cycle, side samples included, after `seconds` on the clocks.
    void cycle(ZQViviviViewModel& vm, double seconds) {
        h.clock.advance(seconds);
        vm.refresh();
        h.finishBuilds();
    }
    // Answers the newest history query.
    void answer(const TimelineSnapshot& snapshot, size_t index) {
        const auto queries = h.lag.queries();
        ASSERT_LT(index, queries.size());
        queries[index].completion(snapshot);
        ViewModelHarness::processEvents();
    }
};

// --- per-app network and energy -------------------------------------------------------------

TEST_F(ViewModelActionsTest, NetworkIsSampledOnlyWithTheMainWindowAtMostEverySixSeconds) {
    h.netSample = std::vector<AppNetUsage>{{QStringLiteral("Browser"), 2000, 100}};
    ZQViviviViewModel& vm = startShowing({popover});
    cycle(vm, 1);
    EXPECT_EQ(h.netSamples, 0) << "popover only";

    h.show({mainWindow});
    cycle(vm, 1);
    EXPECT_EQ(h.netSamples, 1);
    ASSERT_EQ(vm.netApps().size(), 1u);
    cycle(vm, 3);
    EXPECT_EQ(h.netSamples, 1) << "3 s after the last start";
    // The kept list reaches every published report and the next build's request.
    EXPECT_EQ(vm.report().netApps, vm.netApps());
    EXPECT_EQ(h.requests.back().netApps, vm.netApps());

    // A failed sample keeps the last list.
    h.netSample.reset();
    cycle(vm, 3);
    EXPECT_EQ(h.netSamples, 2);
    EXPECT_EQ(vm.netApps().size(), 1u);
}

TEST_F(ViewModelActionsTest, NetworkSamplesOneAtATime) {
    h.netSample = std::vector<AppNetUsage>{};
    h.show({mainWindow});
    ZQViviviViewModel& vm = h.start();
    h.executor.runNext();  // the first build; its publish starts a network sample
    ASSERT_EQ(h.executor.pending(), 1);
    h.clock.advance(10);
    vm.refresh();
    ASSERT_EQ(h.executor.pending(), 2);
    h.executor.runAt(1);  // the second build's publish while the sample still runs
    EXPECT_EQ(h.executor.pending(), 1) << "no second sample";
    h.executor.runNext();
    EXPECT_EQ(h.netSamples, 1);
    // The gate was not advanced by the refused publish: the next one after 6 s starts a sample.
    cycle(vm, 0.5);
    EXPECT_EQ(h.netSamples, 2);
}

TEST_F(ViewModelActionsTest, TheEnergyGate) {
    struct Case {
        const char* name;
        std::optional<ChargingState> battery;
        bool qa;
        std::vector<WindowFacts> windows;
        bool samples;
    };
    const std::vector<Case> cases{
        {"on battery, popover", ChargingState::onBattery, false, {popover}, true},
        {"on battery, main window", ChargingState::onBattery, false, {mainWindow}, true},
        {"on battery, nothing shown", ChargingState::onBattery, false, {}, false},
        {"on battery, timeline only", ChargingState::onBattery, false, {timeline}, false},
        {"on mains", ChargingState::pluggedIn, false, {popover}, false},
        {"on mains with the switch", ChargingState::pluggedIn, true, {popover}, true},
        {"no battery with the switch", std::nullopt, true, {popover}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness local;
        if (c.battery) local.battery = batteryIn(*c.battery);
        if (c.qa) local.defaults->setValue(ZQViviviViewModel::energyQAKey, true);
        local.energySample = std::vector<AppEnergyUse>{{QStringLiteral("Editor"), 12}};
        local.show(c.windows);
        ZQViviviViewModel& vm = local.start();
        local.finishBuilds();
        vm.refresh();
        local.finishBuilds();
        EXPECT_EQ(local.energySamples > 0, c.samples);
        EXPECT_EQ(vm.latestReport().energyApps.has_value(), c.samples);
    }
}

TEST_F(ViewModelActionsTest, EnergyEveryMinuteAndFreshForThreeMinutesOnTheMonotonicClock) {
    h.battery = batteryIn(ChargingState::onBattery);
    h.energySample = std::vector<AppEnergyUse>{{QStringLiteral("Editor"), 12}};
    ZQViviviViewModel& vm = startShowing({popover});
    ASSERT_EQ(h.energySamples, 1);

    cycle(vm, 59);
    EXPECT_EQ(h.energySamples, 1);
    ASSERT_TRUE(vm.latestReport().energyApps);
    EXPECT_EQ(vm.latestReport().energyApps->front().name, QStringLiteral("Editor"));
    // The list ages on the monotonic clock: a wall clock set back changes nothing.
    h.clock.setWall(h.clock.wallNow().addDays(-1));
    h.energySample.reset();  // the next sample fails
    cycle(vm, 1);
    EXPECT_EQ(h.energySamples, 2);
    cycle(vm, 1);
    EXPECT_FALSE(vm.latestReport().energyApps) << "a failed sample clears the list";

    // Without the popover or the main window no sample starts; the last good list shows until
    // 180 s after its sample started.
    h.energySample = std::vector<AppEnergyUse>{{QStringLiteral("Player"), 30}};
    cycle(vm, 59);
    ASSERT_EQ(h.energySamples, 3);
    h.show({timeline});
    cycle(vm, 179.5);  // 179.5 s after the start of the third sample
    EXPECT_EQ(h.energySamples, 3);
    EXPECT_TRUE(vm.latestReport().energyApps);
    cycle(vm, 0.5);
    EXPECT_FALSE(vm.latestReport().energyApps);
}

// --- pinned apps ----------------------------------------------------------------------------

TEST_F(ViewModelActionsTest, PinningAddsSavesAndRebuildsOrRefuses) {
    h.defaults->setValue(PinnedAppsLogic::storageKey, QStringList{QStringLiteral("Safari")});
    ZQViviviViewModel& vm = startShowing({});
    const LocalizedText initialStatus = vm.statusMessage();

    vm.pinApp(QStringLiteral("  safari "));
    vm.pinApp(QStringLiteral("   "));
    EXPECT_EQ(vm.pinnedApps(), QStringList{QStringLiteral("Safari")});
    EXPECT_EQ(h.executor.pending(), 0);
    EXPECT_EQ(vm.statusMessage(), initialStatus);

    vm.pinApp(QStringLiteral("Xcode"));
    const QStringList two{QStringLiteral("Safari"), QStringLiteral("Xcode")};
    EXPECT_EQ(vm.pinnedApps(), two);
    EXPECT_EQ(h.defaults->stringList(PinnedAppsLogic::storageKey), two);
    ASSERT_EQ(h.executor.pending(), 1);
    EXPECT_EQ(h.executor.priorityOf(0), TaskPriority::userInitiated);
    h.finishBuilds();
    // Applied at once to the main window's and the popover's report, shown or not.
    EXPECT_EQ(vm.report().watchedApps.size(), 2u);
    EXPECT_EQ(vm.popoverSnapshot().report().watchedApps.size(), 2u);
    EXPECT_TRUE(h.requests.back().filterQuery.isEmpty());

    for (int i = 0; i < 6; ++i) vm.pinApp(QStringLiteral("App %1").arg(i));
    ASSERT_EQ(vm.pinnedApps().size(), 8);
    const QStringList full = vm.pinnedApps();
    vm.pinApp(QStringLiteral("Ninth"));
    EXPECT_EQ(vm.pinnedApps(), full);
    EXPECT_EQ(h.defaults->stringList(PinnedAppsLogic::storageKey), full);
    EXPECT_FALSE(vm.isSuccessStatus());
    EXPECT_EQ(vm.statusMessage(), LocalizedText::key(QStringLiteral("最多可关注 %@ 个应用，请先解除一个"),
                                                     {LocalizedArg::integer(8)}));
}

TEST_F(ViewModelActionsTest, UnpinnedRowsDisappearAtOnceAndRebuildsApplyInOrder) {
    h.netSample = std::vector<AppNetUsage>{{QStringLiteral("Browser"), 2000, 100}};
    ZQViviviViewModel& vm = startShowing({mainWindow});
    ASSERT_EQ(vm.netApps().size(), 1u);
    vm.pinApp(QStringLiteral("Safari"));
    h.finishBuilds();
    ASSERT_EQ(vm.visiblePinnedApps().size(), 1u);

    vm.unpinApp(QStringLiteral("SAFARI"));
    EXPECT_TRUE(vm.pinnedApps().isEmpty());
    EXPECT_TRUE(vm.visiblePinnedApps().empty()) << "before the rebuild arrives";
    EXPECT_EQ(vm.report().watchedApps.size(), 1u);

    // Pin again: the newer rebuild finishes first; the older one (without the pin) comes too late.
    vm.pinApp(QStringLiteral("Mail"));
    ASSERT_EQ(h.executor.pending(), 2);
    h.executor.runAt(1);
    ASSERT_EQ(vm.report().watchedApps.size(), 1u);
    EXPECT_EQ(vm.report().watchedApps.front().query, QStringLiteral("Mail"));
    h.executor.runNext();
    ASSERT_EQ(vm.report().watchedApps.size(), 1u);
    EXPECT_EQ(vm.report().watchedApps.front().query, QStringLiteral("Mail"));
    // Rebuilt reports keep the per-app rates.
    EXPECT_EQ(vm.report().netApps, vm.netApps());
    EXPECT_EQ(h.requests.back().netApps, vm.netApps());
}

// --- app and process actions ----------------------------------------------------------------

TEST_F(ViewModelActionsTest, ActivatingReportsWhatTheDesktopDid) {
    ZQViviviViewModel& vm = startShowing({});
    SignalCount wakes(&vm, &ZQViviviViewModel::mainWindowWakeRequested);
    platform::RunningApp editor;
    editor.pid = 500;
    editor.localizedName = QStringLiteral("Editor");
    platform::RunningApp self;
    self.pid = h.workspace.ownPid;
    self.localizedName = QStringLiteral("Vantorix");
    h.workspace.apps = {editor, self};

    struct Case {
        const char* name;
        QString app;
        bool accepted;
        bool success;
        int activations;
        int wakes;
    };
    const std::vector<Case> cases{
        {"running", QStringLiteral("Editor"), true, true, 1, 0},
        {"desktop refused", QStringLiteral("Editor"), false, false, 1, 0},
        {"not running", QStringLiteral("Player"), true, false, 0, 0},
        {"this program", QStringLiteral("Vantorix"), false, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.workspace.activated.clear();
        wakes.count = 0;
        h.workspace.activationAccepted = c.accepted;
        const LagCulprit culprit = culpritNamed(c.app);
        vm.activateApp(culprit);
        EXPECT_EQ(vm.isSuccessStatus(), c.success);
        EXPECT_EQ(vm.statusMessage(),
                  keyWith(c.success ? "已切换至「%@」。" : "未找到「%@」可切换的应用窗口。", culprit));
        EXPECT_EQ(static_cast<int>(h.workspace.activated.size()), c.activations);
        EXPECT_EQ(wakes.count, c.wakes);
    }

    // Process and pinned rows go the same way, by name; a PID beyond 32 bits changes nothing.
    h.workspace.activationAccepted = true;
    h.workspace.activated.clear();
    ZQProcessInfo row;
    row.pid = int64_t{1} << 40;
    row.displayName = QStringLiteral("Editor");
    vm.activateProcess(row);
    ZQWatchedAppInfo pinned;
    pinned.appName = QStringLiteral("Editor");
    vm.activateWatchedApp(pinned);
    EXPECT_EQ(h.workspace.activated, (std::vector<int32_t>{500, 500}));
    EXPECT_TRUE(vm.isSuccessStatus());
}

// A program outside any app unit (started from a terminal, a session without units) is no running
// app: the windows of its processes come forward instead, this program's own wake its main window,
// and only where none of them has a window is the app "not found".
TEST_F(ViewModelActionsTest, WithoutAnAppTheWindowsOfItsProcessesComeForward) {
    const int32_t self = h.workspace.ownPid;
    h.ownerIndex = {{300, QStringLiteral("gedit")}, {301, QStringLiteral("gedit")}, {400, QStringLiteral("make")},
                    {self, QStringLiteral("vantorix")}, {77, QStringLiteral("bash")}};
    ZQViviviViewModel& vm = startShowing({});
    SignalCount wakes(&vm, &ZQViviviViewModel::mainWindowWakeRequested);
    platform::RunningApp editor;
    editor.pid = 500;
    editor.localizedName = QStringLiteral("Editor");
    h.workspace.apps = {editor};
    h.workspace.processesWithWindows = {301, 500};

    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::vector<int32_t>> tried;  // the process lists asked for their windows
        bool success;
        int wakes;
    };
    ZQProcessInfo row;
    row.pid = 400;
    row.displayName = QStringLiteral("make");
    row.memberPIDs = {400, 401, 301};
    ZQProcessInfo ownRow;
    ownRow.pid = self;
    ownRow.displayName = QStringLiteral("vantorix");
    ZQWatchedAppInfo pinned;
    pinned.appName = QStringLiteral("gedit");
    pinned.primaryPID = 300;
    pinned.familyPIDs = {300, 301};
    pinned.isRunning = true;
    ZQWatchedAppInfo notRunning;
    notRunning.appName = QStringLiteral("gimp");
    // The culprit's PID (77) now names another program: only the processes grouped under its name count.
    const std::vector<Case> cases{
        {"culprit", [&] { vm.activateApp(culpritNamed(QStringLiteral("gedit"))); }, {{300, 301}}, true, 0},
        {"row and its members", [&] { vm.activateProcess(row); }, {{400, 401, 301}}, true, 0},
        {"pinned app", [&] { vm.activateWatchedApp(pinned); }, {{300, 301}}, true, 0},
        {"no window", [&] { vm.activateApp(culpritNamed(QStringLiteral("make"))); }, {{400}}, false, 0},
        {"gone", [&] { vm.activateApp(culpritNamed(QStringLiteral("xterm"))); }, {}, false, 0},
        {"pinned, not running", [&] { vm.activateWatchedApp(notRunning); }, {}, false, 0},
        {"this program", [&] { vm.activateProcess(ownRow); }, {}, true, 1},
        {"this program's name", [&] { vm.activateApp(culpritNamed(QStringLiteral("vantorix"))); }, {}, true, 1},
        {"an app keeps its own way", [&] { vm.activateApp(culpritNamed(QStringLiteral("Editor"))); }, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.workspace.activatedProcesses.clear();
        wakes.count = 0;
        c.act();
        EXPECT_EQ(h.workspace.activatedProcesses, c.tried);
        EXPECT_EQ(vm.isSuccessStatus(), c.success);
        EXPECT_EQ(wakes.count, c.wakes);
    }

    // An app whose own windows the desktop refuses still gets its processes' windows tried.
    h.workspace.activationAccepted = false;
    h.workspace.activatedProcesses.clear();
    h.workspace.activated.clear();
    row.displayName = QStringLiteral("Editor");
    row.pid = 500;
    row.memberPIDs = {};
    vm.activateProcess(row);
    EXPECT_EQ(h.workspace.activated, std::vector<int32_t>{500});
    EXPECT_EQ(h.workspace.activatedProcesses, (std::vector<std::vector<int32_t>>{{500}}));
    EXPECT_FALSE(vm.isSuccessStatus());
}

TEST_F(ViewModelActionsTest, RevealingTriesTheRunningAppTheIdentifierThenTheApplicationsFolder) {
    ZQViviviViewModel& vm = startShowing({});
    platform::RunningApp running;
    running.pid = 500;
    running.localizedName = QStringLiteral("Editor");
    running.bundlePath = QStringLiteral("/usr/share/applications/editor.desktop");
    platform::RunningApp bare;
    bare.pid = 501;
    bare.localizedName = QStringLiteral("tool");
    h.workspace.apps = {running, bare};
    h.workspace.bundlesByIdentifier[QStringLiteral("tool")] = QStringLiteral("/apps/tool.desktop");
    h.workspace.applicationsFolder[QStringLiteral("Player")] = QStringLiteral("/apps/Player.desktop");
    h.workspace.applicationsFolder[QStringLiteral("../Foo")] = QStringLiteral("/Foo.desktop");

    struct Case {
        const char* name;
        QString app;
        bool accepted;
        std::optional<QString> revealed;
        bool success;
    };
    const std::vector<Case> cases{
        {"running with a bundle", QStringLiteral("Editor"), true, running.bundlePath, true},
        {"running bare, found by identifier", QStringLiteral("tool"), true, QStringLiteral("/apps/tool.desktop"), true},
        {"in the applications folder", QStringLiteral("Player"), true, QStringLiteral("/apps/Player.desktop"), true},
        {"a path component", QStringLiteral("../Foo"), true, std::nullopt, false},
        {"nowhere", QStringLiteral("Ghost"), true, std::nullopt, false},
        {"file manager refused", QStringLiteral("Editor"), false, running.bundlePath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.workspace.revealed.clear();
        h.workspace.folderLookups.clear();
        h.workspace.revealAccepted = c.accepted;
        const LagCulprit culprit = culpritNamed(c.app);
        vm.revealInFileManager(culprit);
        EXPECT_EQ(vm.isSuccessStatus(), c.success);
        EXPECT_EQ(vm.statusMessage(),
                  keyWith(c.success ? "已在访达中定位「%@」。" : "未能定位「%@」的应用文件。", culprit));
        ASSERT_EQ(h.workspace.revealed.size(), c.revealed ? 1u : 0u);
        if (c.revealed) {
            EXPECT_EQ(h.workspace.revealed.front(), *c.revealed);
        }
    }
    // A name that could leave the folder is never looked up there.
    h.workspace.folderLookups.clear();
    vm.revealInFileManager(culpritNamed(QStringLiteral("../Foo")));
    EXPECT_TRUE(h.workspace.folderLookups.empty());
}

TEST_F(ViewModelActionsTest, InspectingFiltersTheMainWindow) {
    ZQViviviViewModel& vm = startShowing({});
    SignalCount wakes(&vm, &ZQViviviViewModel::mainWindowWakeRequested);
    const LagCulprit culprit = culpritNamed(QStringLiteral("Editor"));
    vm.inspectInDashboard(culprit, LagEventCategory::memoryTight);
    EXPECT_EQ(vm.processFilter(), QStringLiteral("Editor"));
    EXPECT_EQ(vm.tableSort(), ProcessSortKey::memory);
    EXPECT_EQ(wakes.count, 1);
    EXPECT_EQ(vm.statusMessage(), keyWith("已在主窗口定位「%@」。", culprit));
    vm.inspectInDashboard(culprit, LagEventCategory::slowdown);
    EXPECT_EQ(vm.tableSort(), ProcessSortKey::cpu);

    // A process row: the filter and the window, but neither the sort nor the status line.
    vm.setTableSort(ProcessSortKey::disk);
    vm.pinApp(QString());  // leaves the status as it is
    const LocalizedText before = vm.statusMessage();
    ZQProcessInfo row;
    row.displayName = QStringLiteral("Player");
    vm.inspectProcess(row);
    EXPECT_EQ(vm.processFilter(), QStringLiteral("Player"));
    EXPECT_EQ(vm.tableSort(), ProcessSortKey::disk);
    EXPECT_EQ(vm.statusMessage(), before);
    EXPECT_EQ(wakes.count, 3);
}

// --- lag timeline ---------------------------------------------------------------------------

TEST_F(ViewModelActionsTest, TheRangeIsRestoredOnlyWhenStillValid) {
    const QByteArray future = TimelineRangeSelection{TimelineRangePreset::custom, utc(2030, 1, 1), utc(2030, 1, 2)}.toJson();
    const QByteArray incomplete = QByteArrayLiteral(R"({"preset":"custom","customStart":700000000})");
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        TimelineRangeSelection expected;
    };
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, {}},
        {"all", preset(TimelineRangePreset::all).toJson(), preset(TimelineRangePreset::all)},
        {"30 days", preset(TimelineRangePreset::days30).toJson(), preset(TimelineRangePreset::days30)},
        {"custom ending after today", future, {}},
        {"custom without an end", incomplete, {}},
        {"not a selection", QByteArrayLiteral("{oops"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness local;
        if (c.stored) local.defaults->setValue(ZQViviviViewModel::timelineSelectionKey, *c.stored);
        ZQViviviViewModel& vm = local.start();
        EXPECT_EQ(vm.timelineSelection(), c.expected);
        // Stored bytes are left as they were.
        const auto now = local.defaults->value(ZQViviviViewModel::timelineSelectionKey);
        EXPECT_EQ(now.has_value(), c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(now->toByteArray(), *c.stored);
        }
        EXPECT_NEAR(vm.timelineSnapshot().interval.duration(), 86400, 0.001);
    }
}

TEST_F(ViewModelActionsTest, SelectingARangeStoresItAndOnlyTheNewestAnswerApplies) {
    ZQViviviViewModel& vm = startShowing({});
    const TimelineRangeSelection invalid{TimelineRangePreset::custom, utc(2031, 1, 1), utc(2030, 1, 1)};
    vm.selectTimelineRange(invalid);
    EXPECT_FALSE(h.defaults->value(ZQViviviViewModel::timelineSelectionKey));
    EXPECT_TRUE(h.lag.queries().empty());
    EXPECT_FALSE(vm.isTimelineLoading());

    const TimelineRangeSelection week = preset(TimelineRangePreset::days7);
    vm.selectTimelineRange(week);
    vm.selectTimelineRange(TimelineRangeSelection{});
    ASSERT_EQ(h.lag.queries().size(), 2u);
    EXPECT_EQ(h.lag.queries()[0].selection, week);
    EXPECT_EQ(h.lag.queries()[0].now, h.clock.wallNow());
    const auto stored = h.defaults->value(ZQViviviViewModel::timelineSelectionKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(TimelineRangeSelection::fromJson(stored->toByteArray()), TimelineRangeSelection{});
    EXPECT_TRUE(vm.isTimelineLoading());
    EXPECT_EQ(vm.timelineSnapshot().resolution, TimelineResolution::minute);
    EXPECT_TRUE(vm.timelineSnapshot().buckets.empty());

    TimelineSnapshot stale;
    stale.coveredSeconds = 1;
    answer(stale, 0);
    EXPECT_TRUE(vm.isTimelineLoading()) << "the first answer is dropped";
    EXPECT_EQ(vm.timelineSnapshot().coveredSeconds, 0);

    TimelineSnapshot failedEmpty;
    failedEmpty.storageError = true;
    failedEmpty.firstRecordedAt = utc(2026, 1, 1);
    answer(failedEmpty, 1);
    EXPECT_FALSE(vm.isTimelineLoading());
    EXPECT_EQ(vm.timelineLoadError(), LocalizedText::key(QStringLiteral("读取历史记录失败，请重试")));

    // The same range again: a new query, and a placeholder keeping the first recorded date.
    vm.selectTimelineRange(TimelineRangeSelection{});
    ASSERT_EQ(h.lag.queries().size(), 3u);
    EXPECT_EQ(vm.timelineSnapshot().firstRecordedAt, utc(2026, 1, 1));
    EXPECT_FALSE(vm.timelineLoadError());
    TimelineSnapshot partial;
    partial.storageError = true;
    partial.events.push_back(LagEvent{});
    answer(partial, 2);
    EXPECT_FALSE(vm.timelineLoadError()) << "some data came back";

    // A history that cannot be saved was still read: nothing failed to load, the timeline names it.
    vm.selectTimelineRange(TimelineRangeSelection{});
    TimelineSnapshot unsaved;
    unsaved.storageError = true;
    unsaved.saveFailure = HistorySaveFailure::noSpace;
    answer(unsaved, 3);
    EXPECT_FALSE(vm.timelineLoadError());
}

TEST_F(ViewModelActionsTest, FlushesQueryTheHistoryWhileTheTimelineIsOnScreen) {
    ZQViviviViewModel& vm = startShowing({timeline});
    cycle(vm, 1);  // active now
    const size_t before = h.lag.queries().size();
    h.lag.push({}, {});
    ViewModelHarness::processEvents();
    EXPECT_EQ(h.lag.queries().size(), before + 1);

    WindowFacts minimized = timeline;
    minimized.minimized = true;
    h.show({minimized, popover});
    cycle(vm, 1);
    h.lag.push({}, {});
    ViewModelHarness::processEvents();
    EXPECT_EQ(h.lag.queries().size(), before + 1);
}

// The popover's "last 24 hours" entries only bring the window: a chosen range survives them, in
// memory and on disk.
TEST_F(ViewModelActionsTest, OpeningTheTimelineKeepsTheChosenRange) {
    ZQViviviViewModel& vm = startShowing({});
    SignalCount requested(&vm, &ZQViviviViewModel::timelineWindowRequested);
    vm.selectTimelineRange(preset(TimelineRangePreset::days90));
    const size_t queries = h.lag.queries().size();
    const std::optional<QVariant> stored = h.defaults->value(ZQViviviViewModel::timelineSelectionKey);
    ASSERT_TRUE(stored);
    vm.showTimelineWindow();
    vm.showTimelineWindow();
    EXPECT_EQ(vm.timelineSelection(), preset(TimelineRangePreset::days90));
    EXPECT_EQ(h.defaults->value(ZQViviviViewModel::timelineSelectionKey), stored);
    EXPECT_EQ(h.lag.queries().size(), queries);
    EXPECT_EQ(requested.count, 2);
}

// --- report export --------------------------------------------------------------------------

class ReportExportTest : public ViewModelActionsTest {
protected:
    QTemporaryDir dir;
    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void finishExports(ZQViviviViewModel& vm) {
        fake::ViewModelTestAccess::waitForReportExports(vm);
        ViewModelHarness::processEvents();
    }
    static QString read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll());
    }
};

TEST_F(ReportExportTest, TheTimelineWindowExportsItsRangeThroughTheRealWriter) {
    ASSERT_TRUE(dir.isValid());
    ZQViviviViewModel& vm = startShowing({timeline});
    vm.selectTimelineRange(TimelineRangeSelection{});
    TimelineSnapshot history;
    history.interval = DateInterval(h.clock.wallNow().addDays(-1), h.clock.wallNow());
    history.coveredSeconds = 3600;
    answer(history, h.lag.queries().size() - 1);

    h.windows.setKeyWindow(timeline);
    h.notifications.post(ZQViviviViewModel::triggerExportNotification);
    ViewModelHarness::processEvents();
    ASSERT_EQ(h.savePanel.open().size(), 1u);
    const ReportSavePanel::Request& request = h.savePanel.open().front().request;
    EXPECT_TRUE(request.suggestedFileName.startsWith(QStringLiteral("zq-vantorix_")));
    EXPECT_TRUE(request.suggestedFileName.endsWith(QStringLiteral(".html")));
    EXPECT_FALSE(request.title.isEmpty());

    h.savePanel.answer(file("report.html"));
    finishExports(vm);
    EXPECT_TRUE(vm.isSuccessStatus());
    EXPECT_EQ(vm.latestReportPath(), file("report.html"));
    EXPECT_EQ(vm.statusMessage(),
              LocalizedText::key(QStringLiteral("报告已导出至: %@"), {LocalizedArg::string(file("report.html"))}));
    const QString html = read(file("report.html"));
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>"))) << html.left(40).toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("historical-timeline")));

    // Any other key window: the plain report.
    h.windows.setKeyWindow(mainWindow);
    vm.exportReport();
    h.savePanel.answer(file("plain.html"));
    finishExports(vm);
    EXPECT_FALSE(read(file("plain.html")).contains(QStringLiteral("historical-timeline")));
}

// The events are those the user saw: the range's own, else the newest push, else the applied list.
TEST_F(ReportExportTest, TheEventsComeFromTheSnapshotThePendingPushOrTheList) {
    ASSERT_TRUE(dir.isValid());
    ZQViviviViewModel& vm = startShowing({mainWindow, timeline});
    cycle(vm, 1);
    LagEvent one;
    one.id = QUuid::createUuid();
    LagEvent two = one;
    two.id = QUuid::createUuid();
    const std::vector<LagEvent> applied{one, two};
    h.lag.push({}, applied);
    ViewModelHarness::processEvents();
    ASSERT_EQ(vm.lagEvents().size(), 2u);
    const auto counted = [](const std::vector<LagEvent>& events) {
        return LagEventCounts(events).text().resolved();
    };
    auto exportTo = [&](const char* name, bool fromTimeline) {
        fromTimeline ? vm.exportTimelineReport() : vm.exportReport();
        h.savePanel.answer(file(name));
        finishExports(vm);
        return read(file(name));
    };

    const QString list = exportTo("list.html", false);
    EXPECT_TRUE(list.contains(counted(applied)));
    EXPECT_FALSE(list.contains(counted({})));
    // The history answer of the flush above, without events.
    answer(TimelineSnapshot{}, h.lag.queries().size() - 1);
    EXPECT_TRUE(exportTo("range.html", true).contains(counted({})));

    h.show({});
    cycle(vm, 1);  // background: pushes wait
    h.lag.push({}, {});
    ViewModelHarness::processEvents();
    ASSERT_EQ(vm.lagEvents().size(), 2u);
    const QString pending = exportTo("pending.html", false);
    EXPECT_TRUE(pending.contains(counted({})));
    EXPECT_FALSE(pending.contains(counted(applied)));
}

// Refused, the export says why and is announced, so that the shell tells it where the user is; the
// "still loading" line goes once the history has come, whatever it brought.
TEST_F(ReportExportTest, ATimelineExportWithoutItsHistorySaysWhyInsteadOfWritingNothing) {
    ZQViviviViewModel& vm = startShowing({timeline});
    const LocalizedText initial = vm.statusMessage();
    SignalCount refused(&vm, &ZQViviviViewModel::reportExportRefused);
    SignalCount finished(&vm, &ZQViviviViewModel::reportExportFinished);
    vm.selectTimelineRange(TimelineRangeSelection{});
    vm.exportTimelineReport();
    EXPECT_TRUE(h.savePanel.open().empty());
    EXPECT_FALSE(vm.isSuccessStatus());
    EXPECT_EQ(vm.statusMessage(), LocalizedText::key(QStringLiteral("历史记录仍在加载，请稍后再导出")));
    EXPECT_EQ(refused.count, 1);

    TimelineSnapshot failed;
    failed.storageError = true;
    answer(failed, h.lag.queries().size() - 1);
    EXPECT_TRUE(vm.isSuccessStatus());
    EXPECT_EQ(vm.statusMessage(), initial);
    vm.exportTimelineReport();
    EXPECT_TRUE(h.savePanel.open().empty());
    EXPECT_EQ(vm.statusMessage(), LocalizedText::key(QStringLiteral("历史记录读取失败，无法导出所选时间段")));
    EXPECT_EQ(refused.count, 2);
    EXPECT_EQ(finished.count, 0);

    // A history that loads: the refusal's line goes, not the status before it.
    const LagCulprit culprit = culpritNamed(QStringLiteral("Editor"));
    vm.inspectInDashboard(culprit, LagEventCategory::slowdown);
    vm.selectTimelineRange(TimelineRangeSelection{});
    vm.exportTimelineReport();
    answer(TimelineSnapshot{}, h.lag.queries().size() - 1);
    EXPECT_TRUE(vm.isSuccessStatus());
    EXPECT_EQ(vm.statusMessage(), keyWith("已在主窗口定位「%@」。", culprit));
}

// Until the first report is read, the file would print zeros as the machine's state: every way of
// asking (the main window, the timeline, the popover and the tray's menu through the trigger) says
// so, is announced for the shell to tell where the user is, and opens no dialog. The first report
// takes the line away and lets exports through.
TEST_F(ReportExportTest, BeforeTheFirstReportAnExportSaysWhyInsteadOfWritingZeros) {
    h.show({mainWindow, timeline});
    ZQViviviViewModel& vm = h.startWithoutReport();
    ASSERT_TRUE(vm.latestReport().pending);
    const LocalizedText initial = vm.statusMessage();
    SignalCount refused(&vm, &ZQViviviViewModel::reportExportRefused);
    SignalCount finished(&vm, &ZQViviviViewModel::reportExportFinished);
    const std::vector<std::pair<const char*, std::function<void()>>> asks{
        {"exportReport", [&] { vm.exportReport(); }},
        {"exportTimelineReport", [&] { vm.exportTimelineReport(); }},
        {"trigger", [&] { h.notifications.post(ZQViviviViewModel::triggerExportNotification); }},
    };
    for (const auto& [asked, ask] : asks) {
        SCOPED_TRACE(asked);
        const int before = refused.count;
        ask();
        ViewModelHarness::processEvents();
        EXPECT_TRUE(h.savePanel.open().empty());
        EXPECT_FALSE(vm.isSuccessStatus());
        EXPECT_EQ(vm.statusMessage(), LocalizedText::key(QStringLiteral("本机状态仍在读取，请稍后再导出")));
        EXPECT_EQ(refused.count, before + 1);
    }
    EXPECT_EQ(finished.count, 0);
    h.finishBuilds();
    ASSERT_FALSE(vm.latestReport().pending);
    EXPECT_TRUE(vm.isSuccessStatus());
    EXPECT_EQ(vm.statusMessage(), initial);
    vm.exportReport();
    EXPECT_EQ(h.savePanel.open().size(), 1u);
    EXPECT_EQ(refused.count, 3);
}

// Only the refusal's own line goes: a status an action set after it stays when the first report
// comes.
TEST_F(ReportExportTest, TheFirstReportLeavesALaterStatus) {
    const LagCulprit culprit = culpritNamed(QStringLiteral("Editor"));
    h.show({mainWindow});
    ZQViviviViewModel& vm = h.startWithoutReport();
    vm.exportReport();
    vm.inspectInDashboard(culprit, LagEventCategory::slowdown);
    h.finishBuilds();
    EXPECT_EQ(vm.statusMessage(), keyWith("已在主窗口定位「%@」。", culprit));
}

// Refused for the first report, then for the history: the first report leaves the history's line,
// and the history takes it away for the status before both, not the first refusal's line again.
TEST_F(ReportExportTest, ARefusalForTheHistoryAfterOneForTheFirstReportWaitsForTheHistory) {
    h.show({mainWindow, timeline});
    ZQViviviViewModel& vm = h.startWithoutReport();
    const LocalizedText initial = vm.statusMessage();
    vm.exportReport();
    vm.selectTimelineRange(TimelineRangeSelection{});
    vm.exportTimelineReport();
    h.finishBuilds();
    EXPECT_EQ(vm.statusMessage(), LocalizedText::key(QStringLiteral("历史记录仍在加载，请稍后再导出")));
    answer(TimelineSnapshot{}, h.lag.queries().size() - 1);
    EXPECT_TRUE(vm.isSuccessStatus());
    EXPECT_EQ(vm.statusMessage(), initial);
}

TEST_F(ReportExportTest, FailuresCancelsAndNewerExports) {
    ASSERT_TRUE(dir.isValid());
    ZQViviviViewModel& vm = startShowing({mainWindow});
    const LocalizedText initial = vm.statusMessage();
    // Announced once per outcome the user should hear of, wherever they are.
    SignalCount finished(&vm, &ZQViviviViewModel::reportExportFinished);

    // Cancelled: nothing changes.
    vm.exportReport();
    h.savePanel.answer(std::nullopt);
    finishExports(vm);
    EXPECT_EQ(vm.statusMessage(), initial);
    EXPECT_FALSE(vm.latestReportPath());
    EXPECT_EQ(finished.count, 0);

    vm.exportReport();
    h.savePanel.answer(file("ok.html"));
    finishExports(vm);
    ASSERT_EQ(vm.latestReportPath(), file("ok.html"));
    EXPECT_EQ(finished.count, 1);

    // A failed write clears the link to the earlier report.
    vm.exportReport();
    h.savePanel.answer(file("missing/folder/x.html"));
    finishExports(vm);
    EXPECT_FALSE(vm.isSuccessStatus());
    EXPECT_FALSE(vm.latestReportPath());
    EXPECT_EQ(finished.count, 2);

    // Two confirmed in a row: both files, the newer one's result. A cancelled panel in between
    // does not hide it.
    vm.exportReport();
    vm.exportReport();
    vm.exportReport();
    h.savePanel.answer(file("a.html"));
    h.savePanel.answer(file("b.html"));
    h.savePanel.answer(std::nullopt);
    finishExports(vm);
    EXPECT_TRUE(QFile::exists(file("a.html")));
    EXPECT_TRUE(vm.isSuccessStatus());
    EXPECT_EQ(vm.latestReportPath(), file("b.html"));
    EXPECT_EQ(vm.statusMessage(),
              LocalizedText::key(QStringLiteral("报告已导出至: %@"), {LocalizedArg::string(file("b.html"))}));
    EXPECT_EQ(finished.count, 3);  // the older success is dropped unannounced

    // An older export that failed still shows beside the newer success.
    vm.exportReport();
    vm.exportReport();
    h.savePanel.answer(file("missing/folder/y.html"));
    h.savePanel.answer(file("c.html"));
    finishExports(vm);
    EXPECT_FALSE(vm.isSuccessStatus());
    EXPECT_EQ(vm.latestReportPath(), file("c.html"));
    const QString shown = vm.statusMessage().resolved();
    EXPECT_TRUE(shown.contains(file("c.html"))) << shown.toStdString();
    const QString failure =
        LocalizedText::key(QStringLiteral("写入报告失败: %@"), {LocalizedArg::string(QString())}).resolved().trimmed();
    EXPECT_TRUE(shown.contains(failure)) << shown.toStdString();
    EXPECT_EQ(finished.count, 5);  // the lost file too
}

// Quitting writes the exports already confirmed and then stops their thread: one confirmed later
// is not started during the process's exit.
TEST_F(ReportExportTest, QuittingWritesTheConfirmedExportsAndStopsTheirThread) {
    ASSERT_TRUE(dir.isValid());
    ZQViviviViewModel& vm = startShowing({mainWindow});
    vm.exportReport();
    h.savePanel.answer(file("before-quit.html"));
    vm.shutDown();
    EXPECT_TRUE(read(file("before-quit.html")).startsWith(QStringLiteral("<!DOCTYPE html>")));
    vm.exportReport();
    h.savePanel.answer(file("after-quit.html"));
    ViewModelHarness::processEvents();
    EXPECT_FALSE(QFile::exists(file("after-quit.html")));
}

TEST_F(ReportExportTest, TheReportLinksAskTheDesktop) {
    ASSERT_TRUE(dir.isValid());
    ZQViviviViewModel& vm = startShowing({mainWindow});
    EXPECT_FALSE(vm.openLatestReport());
    vm.exportReport();
    h.savePanel.answer(file("r.html"));
    finishExports(vm);
    EXPECT_TRUE(vm.openLatestReport());
    EXPECT_TRUE(vm.revealLatestReport());
    h.workspace.openAccepted = false;
    EXPECT_FALSE(vm.openLatestReport());
    ASSERT_EQ(h.workspace.opened.size(), 2u);
    EXPECT_EQ(h.workspace.opened.front(), QUrl::fromLocalFile(file("r.html")));
    EXPECT_EQ(h.workspace.revealed, std::vector<QString>{file("r.html")});
}

}  // namespace
