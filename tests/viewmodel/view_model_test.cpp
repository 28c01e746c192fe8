#include "localization/L10n.h"
#include "localization/LocalizedText.h"
#include "processes/PinnedAppsLogic.h"
#include "viewmodel/fake/ViewModelTestAccess.h"
#include "viewmodel/support/ViewModelHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using fake::FakeWindowInspector;
using namespace testwindows;

// A build with every argument but includeProcesses at its default.
void expectNoInputs(const ReportRequest& request) {
    EXPECT_TRUE(request.watchedQueries.isEmpty());
    EXPECT_TRUE(request.filterQuery.isEmpty());
    EXPECT_TRUE(request.appNames.isEmpty());
    EXPECT_TRUE(request.bundleNames.isEmpty());
    EXPECT_TRUE(request.netApps.empty());
}

class ViewModelTest : public testing::Test {
protected:
    ViewModelHarness h;

    // Starts, then runs the first (background) build.
    ZQViviviViewModel& startAndSettle() {
        ZQViviviViewModel& vm = h.start();
        h.finishBuilds();
        return vm;
    }
    fake::FakeScheduler::TimerRecord currentTimer() const {
        const auto timers = h.scheduler.timers();
        return timers.empty() ? fake::FakeScheduler::TimerRecord{} : timers.back();
    }
};

// --- start-up -------------------------------------------------------------------------------

// Nothing of the first report is built on the main thread: over thousands of processes it takes
// seconds, and the tray, the windows and a quit go on meanwhile. Until it comes, the screens say so.
TEST_F(ViewModelTest, TheFirstReportIsBuiltOffTheMainThreadAndTheScreensSayItIsComing) {
    ZQViviviViewModel& vm = h.startWithoutReport();
    EXPECT_TRUE(h.requests.empty());
    ASSERT_EQ(h.executor.pending(), 1);
    EXPECT_EQ(h.executor.priorityOf(0), TaskPriority::userInitiated);
    EXPECT_TRUE(vm.report().pending);
    EXPECT_TRUE(vm.popoverSnapshot().report().pending);
    EXPECT_EQ(vm.report().conclusion().resolved(), L(QStringLiteral("正在读取本机状态…")));
    // The label's symbol alone, no made-up value.
    ASSERT_EQ(vm.menuBarState().trayTiles().size(), 1u);
    const auto* square = std::get_if<MenuBarRenderItem::Single>(&vm.menuBarState().trayTiles().front().item.value);
    ASSERT_TRUE(square);
    EXPECT_TRUE(square->icon.has_value());
    EXPECT_TRUE(square->text.isEmpty());
    // A refresh asked for meanwhile waits for it; no second build starts beside it.
    vm.refresh();
    EXPECT_EQ(h.executor.pending(), 1);

    SignalCount reports(&vm, &ZQViviviViewModel::reportChanged);
    ASSERT_TRUE(h.executor.runNext());
    EXPECT_EQ(reports.count, 1);
    EXPECT_FALSE(vm.report().pending);
    EXPECT_EQ(vm.popoverSnapshot().report().timestamp, QStringLiteral("build 1"));
    EXPECT_EQ(vm.menuBarState().labelText(), QStringLiteral("10%"));
}

TEST_F(ViewModelTest, StartUpBuildsTheFirstReportThenStartsTheMonitorAndABackgroundRefresh) {
    h.defaults->setValue(PinnedAppsLogic::storageKey, QStringList{QStringLiteral("Mail")});
    h.cpuPercents = {12, 30};
    ZQViviviViewModel& vm = h.start();

    // The first report: built with every argument at its default, pinned apps stored or not.
    ASSERT_GE(h.requests.size(), 1u);
    const ReportRequest& first = h.requests.front();
    EXPECT_TRUE(first.includeProcesses);
    expectNoInputs(first);
    EXPECT_EQ(vm.report().timestamp, QStringLiteral("build 1"));
    EXPECT_EQ(vm.latestReport().timestamp, QStringLiteral("build 1"));
    EXPECT_EQ(vm.popoverSnapshot().report().timestamp, QStringLiteral("build 1"));
    EXPECT_FALSE(vm.menuBarState().menuBarImage().isNull());
    EXPECT_EQ(vm.pinnedApps(), QStringList{QStringLiteral("Mail")});

    // The monitor got its handler before it started; the first refresh runs in the background
    // (nothing is on screen) and its build is off the main thread, still queued.
    EXPECT_EQ(h.lag.log(), std::vector<std::string>{"start"});
    EXPECT_EQ(fake::ViewModelTestAccess::timerState(vm), UIActivityState::background);
    EXPECT_EQ(h.scheduler.liveTimerCount(), 1);
    EXPECT_DOUBLE_EQ(currentTimer().interval, 10);
    EXPECT_DOUBLE_EQ(currentTimer().tolerance, 2);
    EXPECT_TRUE(fake::ViewModelTestAccess::isRefreshing(vm));
    EXPECT_EQ(h.executor.pending(), 1);
    EXPECT_EQ(h.runningAppsReads, 0);
    EXPECT_TRUE(h.lag.samples().empty());

    h.finishBuilds();
    EXPECT_FALSE(fake::ViewModelTestAccess::isRefreshing(vm));
    ASSERT_EQ(h.requests.size(), 2u);
    EXPECT_FALSE(h.requests[1].includeProcesses);
    expectNoInputs(h.requests[1]);
    // A background result reaches only the latest report and the label.
    EXPECT_EQ(vm.latestReport().timestamp, QStringLiteral("build 2"));
    EXPECT_EQ(vm.report().timestamp, QStringLiteral("build 1"));
    EXPECT_EQ(vm.popoverSnapshot().report().timestamp, QStringLiteral("build 1"));
    EXPECT_EQ(vm.menuBarState().labelText(), QStringLiteral("30%"));
}

TEST_F(ViewModelTest, StartUpMigratesTheOlderPinnedApp) {
    struct Case {
        const char* name;
        std::optional<QStringList> stored;
        std::optional<QString> legacy;
        QStringList expected;
    };
    const Case cases[] = {
        {"legacy alone", std::nullopt, QStringLiteral("Mail"), {QStringLiteral("Mail")}},
        {"both: the list wins", QStringList{QStringLiteral("Safari")}, QStringLiteral("Mail"), {QStringLiteral("Safari")}},
        {"an empty list wins", QStringList{}, QStringLiteral("Mail"), {}},
        {"nothing", std::nullopt, std::nullopt, {}},
        {"normalised", QStringList{QStringLiteral(" Xcode "), QStringLiteral("xcode"), QStringLiteral("zq")},
         std::nullopt, {QStringLiteral("Xcode")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness harness;
        if (c.stored) harness.defaults->setValue(PinnedAppsLogic::storageKey, *c.stored);
        if (c.legacy) harness.defaults->setValue(PinnedAppsLogic::legacyKey, *c.legacy);
        harness.start();
        EXPECT_EQ(harness.vm->pinnedApps(), c.expected);
        // With nothing to migrate or change, nothing is written: a settings file without pins
        // stays as the user wrote it.
        const bool nothing = !c.stored && !c.legacy;
        EXPECT_EQ(harness.defaults->stringList(PinnedAppsLogic::storageKey),
                  nothing ? std::nullopt : std::optional<QStringList>(c.expected));
        EXPECT_FALSE(harness.defaults->value(PinnedAppsLogic::legacyKey).has_value());
    }
}

// --- cadence ----------------------------------------------------------------------------------

TEST_F(ViewModelTest, TheCadenceFollowsWhatIsOnScreen) {
    struct Case {
        const char* name;
        std::vector<WindowFacts> windows;
        std::vector<MenuBarMetric> metrics;
        double interval;
        double tolerance;
    };
    const Case cases[] = {
        {"nothing on screen", {}, {MenuBarMetric::cpu}, 10, 2},
        {"popover", {popover}, {MenuBarMetric::cpu}, 3, 0.5},
        {"main window", {mainWindow}, {MenuBarMetric::cpu}, 3, 0.5},
        {"timeline", {timeline}, {MenuBarMetric::cpu}, 3, 0.5},
        {"background, label shows network", {}, {MenuBarMetric::cpu, MenuBarMetric::network}, 2, 0.5},
        {"background, label shows disk", {}, {MenuBarMetric::disk}, 2, 0.5},
        {"active, label shows network", {popover}, {MenuBarMetric::network}, 3, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness harness;
        harness.selection.setActiveMetrics(c.metrics);
        harness.show(c.windows);
        harness.start();
        ASSERT_EQ(harness.scheduler.liveTimerCount(), 1);
        EXPECT_DOUBLE_EQ(harness.scheduler.timers().back().interval, c.interval);
        EXPECT_DOUBLE_EQ(harness.scheduler.timers().back().tolerance, c.tolerance);
    }
}

TEST_F(ViewModelTest, TheTimerIsRebuiltOnlyWhenTheStateOrIntervalChanges) {
    ZQViviviViewModel& vm = startAndSettle();
    ASSERT_EQ(h.scheduler.timers().size(), 1u);

    // Ticks and refreshes in the same state keep the timer, and its phase.
    h.scheduler.advance(25);
    vm.refresh();
    h.finishBuilds();
    EXPECT_EQ(h.scheduler.timers().size(), 1u);

    // A style change leaves it alone; showing a rate in the background speeds it up at once.
    vm.setMenuBarStyle(MenuBarStyle::minimal);
    EXPECT_EQ(h.scheduler.timers().size(), 1u);
    vm.toggleMenuBarMetric(MenuBarMetric::network);
    ASSERT_EQ(h.scheduler.timers().size(), 2u);
    EXPECT_DOUBLE_EQ(currentTimer().interval, 2);
    EXPECT_EQ(h.scheduler.liveTimerCount(), 1);

    // In the active state the rate makes no difference: only the state change rebuilds.
    h.show({popover});
    h.windows.notify();
    EXPECT_EQ(h.scheduler.timers().size(), 3u);
    EXPECT_DOUBLE_EQ(currentTimer().interval, 3);
    vm.toggleMenuBarMetric(MenuBarMetric::network);
    EXPECT_EQ(h.scheduler.timers().size(), 3u);
    EXPECT_EQ(fake::ViewModelTestAccess::timerState(vm), UIActivityState::active);
}

TEST_F(ViewModelTest, TicksRefreshAtTheTimersCadence) {
    startAndSettle();
    h.show({popover});
    h.windows.notify();
    h.finishBuilds();
    const size_t before = h.requests.size();
    for (int i = 0; i < 4; ++i) {
        h.scheduler.advance(3);
        h.finishBuilds();
    }
    EXPECT_EQ(h.requests.size(), before + 4);
}

// --- the refresh cycle ------------------------------------------------------------------------

TEST_F(ViewModelTest, OneRefreshAtATime) {
    ZQViviviViewModel& vm = startAndSettle();
    vm.refresh();
    EXPECT_EQ(h.executor.pending(), 1);
    // Asked again while that build runs: the activity and the timer are re-evaluated, no second
    // build starts and none is queued for later.
    h.show({popover});
    vm.refresh();
    h.scheduler.advance(3);  // the new active timer fires during the build too
    EXPECT_EQ(h.executor.pending(), 1);
    EXPECT_EQ(fake::ViewModelTestAccess::timerState(vm), UIActivityState::active);
    EXPECT_EQ(h.finishBuilds(), 1);
    EXPECT_FALSE(fake::ViewModelTestAccess::isRefreshing(vm));
    // The build asked for in the background is applied as a background result.
    EXPECT_EQ(vm.popoverSnapshot().report().timestamp, QStringLiteral("build 1"));
    // The next tick starts the next build.
    h.scheduler.advance(3);
    EXPECT_EQ(h.executor.pending(), 1);
}

TEST_F(ViewModelTest, WhatEachBuildIsAskedFor) {
    h.defaults->setValue(PinnedAppsLogic::storageKey, QStringList{QStringLiteral("Mail")});
    h.runningApps.pids.insert(7, QStringLiteral("Mail"));
    h.runningApps.bundles.insert(QStringLiteral("/usr/share/applications/mail.desktop"), QStringLiteral("Mail"));
    ZQViviviViewModel& vm = startAndSettle();
    vm.setProcessFilter(QStringLiteral("mail"));

    // Background: system-wide figures only, whatever is pinned or searched for.
    const ReportRequest& background = h.requests.back();
    EXPECT_FALSE(background.includeProcesses);
    expectNoInputs(background);
    EXPECT_EQ(h.runningAppsReads, 0);

    // Active with only the popover: processes, pinned apps and app names, but no search.
    h.show({popover});
    vm.refresh();
    h.finishBuilds();
    const ReportRequest popoverOnly = h.requests.back();
    EXPECT_TRUE(popoverOnly.includeProcesses);
    EXPECT_EQ(popoverOnly.watchedQueries, QStringList{QStringLiteral("Mail")});
    EXPECT_TRUE(popoverOnly.filterQuery.isEmpty());
    EXPECT_EQ(popoverOnly.appNames.value(7), QStringLiteral("Mail"));
    EXPECT_EQ(popoverOnly.bundleNames.size(), 1);

    // With the main window shown the search goes along.
    h.show({mainWindow});
    vm.refresh();
    h.finishBuilds();
    EXPECT_EQ(h.requests.back().filterQuery, QStringLiteral("mail"));
}

TEST_F(ViewModelTest, SamplesReachTheLagMonitorInOrder) {
    h.cpuPercents = {5, 11, 22, 33, 44, 55};
    startAndSettle();
    h.clock.advance(1);
    h.show({popover});
    h.windows.notify();
    h.finishBuilds();
    for (int i = 0; i < 3; ++i) {
        h.scheduler.advance(3);
        h.finishBuilds();
    }
    const std::vector<LagSample> samples = h.lag.samples();
    // One per refresh, background ones included; none for the first report.
    ASSERT_EQ(samples.size(), 5u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_DOUBLE_EQ(samples[i].cpuPercent, h.cpuPercents[i + 1]);
        EXPECT_EQ(samples[i].pressure, MemoryPressureLevel::warning);
        EXPECT_DOUBLE_EQ(samples[i].swapUsedGB, 1.5);
        EXPECT_DOUBLE_EQ(samples[i].memUsedPercent, 40);
        if (i > 0) {
            EXPECT_GT(samples[i].t, samples[i - 1].t);
        }
    }
    EXPECT_EQ(samples.back().t, h.clock.wallNow());
}

TEST_F(ViewModelTest, ReportsArePublishedOnlyToWhatIsShown) {
    struct Case {
        const char* name;
        std::vector<WindowFacts> windows;
        bool toMainWindow;
        bool toPopover;
    };
    const Case cases[] = {
        {"popover", {popover}, false, true},
        {"main window", {mainWindow}, true, false},
        {"both", {mainWindow, popover}, true, true},
        {"timeline only", {timeline}, false, false},
        {"main window minimised", {WindowFacts{WindowRole::main, true, true, false, false, 600}}, false, false},
        {"main window covered", {WindowFacts{WindowRole::main, true, false, false, false, 600}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness harness;
        harness.cpuPercents = {10, 20, 55};
        harness.start();
        harness.finishBuilds();
        harness.show(c.windows);
        SignalCount changes(harness.vm.get(), &ZQViviviViewModel::changed);
        harness.vm->refresh();
        harness.finishBuilds();
        const QString built = QStringLiteral("build 3");
        EXPECT_EQ(harness.vm->latestReport().timestamp, built);
        EXPECT_EQ(harness.vm->report().timestamp == built, c.toMainWindow);
        EXPECT_EQ(changes.count > 0, c.toMainWindow);
        EXPECT_EQ(harness.vm->popoverSnapshot().report().timestamp == built, c.toPopover);
        // The label always follows.
        EXPECT_EQ(harness.vm->menuBarState().labelText(), QStringLiteral("55%"));
    }
}

TEST_F(ViewModelTest, NothingReachesAViewModelThatIsGone) {
    h.start();
    h.lag.push({MinuteBucket()}, {});  // queued for the main thread
    h.vm.reset();
    EXPECT_EQ(h.finishBuilds(), 1);
    h.lag.push({MinuteBucket()}, {});
    h.windows.notify();
    h.notifications.post(ZQViviviViewModel::triggerRefreshNotification);
    h.processEvents();
    h.scheduler.advance(30);
    EXPECT_EQ(h.scheduler.liveTimerCount(), 0);
    EXPECT_EQ(h.executor.pending(), 0);
}

// --- the menu-bar label ------------------------------------------------------------------------

TEST_F(ViewModelTest, TheCpuLabelChangesOnlyWhenTheThrottleAllows) {
    // Readings of the refreshes after the first report, one second apart.
    h.cpuPercents = {0, 37.4, 38.9, 39.9, 40.2, 41.2};
    h.show({popover});
    ZQViviviViewModel& vm = h.start();
    SignalCount images(&vm.menuBarState(), &MenuBarState::menuBarImageChanged);
    const QStringList expected{"37%", "37%", "40%", "40%", "41%"};
    const double gaps[] = {0, 1, 1, 11, 0};
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        h.clock.advance(gaps[i]);
        if (i > 0) vm.refresh();
        h.finishBuilds();
        EXPECT_EQ(vm.menuBarState().labelText(), expected[i]);
    }
    // The image was drawn only for the texts that were let through.
    EXPECT_EQ(images.count, 3);
}

TEST_F(ViewModelTest, ALabelWithOtherMetricsIsNeverThrottledNorOverwrittenWithTheCpuText) {
    h.selection.setActiveMetrics({MenuBarMetric::cpu, MenuBarMetric::memory});
    h.cpuPercents = {0, 37.4, 38.4};
    h.show({popover});
    ZQViviviViewModel& vm = h.start();
    h.finishBuilds();
    const QString first = vm.menuBarState().labelText();
    EXPECT_TRUE(first.contains(QStringLiteral("37%"))) << first.toStdString();
    EXPECT_NE(first, QStringLiteral("37%"));
    h.clock.advance(1);
    vm.refresh();
    h.finishBuilds();
    EXPECT_TRUE(vm.menuBarState().labelText().contains(QStringLiteral("38%"))) << vm.menuBarState().labelText().toStdString();
}

TEST_F(ViewModelTest, TheLabelShowsNoNumberForAReadingThatIsNotFinite) {
    h.cpuPercents = {20, std::numeric_limits<double>::quiet_NaN()};
    ZQViviviViewModel& vm = h.start();
    const QString before = vm.menuBarState().labelText();
    h.finishBuilds();
    EXPECT_EQ(vm.menuBarState().labelText(), before);
}

// --- UI activity --------------------------------------------------------------------------------

TEST_F(ViewModelTest, WhatCountsAsShown) {
    struct Case {
        const char* name;
        std::vector<WindowFacts> windows;
        UIActivityState state;
        bool mainShown;
        bool popoverShown;
    };
    auto with = [](WindowFacts w, auto change) {
        change(w);
        return w;
    };
    const Case cases[] = {
        {"no windows", {}, UIActivityState::background, false, false},
        {"popover only", {popover}, UIActivityState::active, false, true},
        {"main window", {mainWindow}, UIActivityState::active, true, false},
        // An open timeline is its own kind of window: active, but the main window is not shown.
        {"timeline only", {timeline}, UIActivityState::active, false, false},
        {"main hidden", {with(mainWindow, [](WindowFacts& w) { w.visible = false; w.exposed = false; })},
         UIActivityState::background, false, false},
        {"main minimised", {with(mainWindow, [](WindowFacts& w) { w.minimized = true; w.exposed = false; })},
         UIActivityState::background, false, false},
        {"main covered", {with(mainWindow, [](WindowFacts& w) { w.exposed = false; })}, UIActivityState::background,
         false, false},
        {"main covered, popover open", {with(mainWindow, [](WindowFacts& w) { w.exposed = false; }), popover},
         UIActivityState::active, false, true},
        {"a dialog of the main window", {with(timeline, [](WindowFacts& w) { w.role = WindowRole::other; w.sheet = true; })},
         UIActivityState::background, false, false},
        {"a small popup", {with(popover, [](WindowFacts& w) { w.height = 100; })}, UIActivityState::background, false,
         false},
        {"another window of ours", {with(timeline, [](WindowFacts& w) { w.role = WindowRole::other; })},
         UIActivityState::active, false, false},
        {"timeline minimised", {with(timeline, [](WindowFacts& w) { w.minimized = true; })},
         UIActivityState::background, false, false},
    };
    ZQViviviViewModel& vm = startAndSettle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.show(c.windows);
        const fake::ViewModelTestAccess::Activity seen = fake::ViewModelTestAccess::observedActivity(vm);
        EXPECT_EQ(fake::ViewModelTestAccess::currentActivity(vm), c.state);
        EXPECT_EQ(seen.state, c.state);
        EXPECT_EQ(seen.mainWindowShown, c.mainShown);
        EXPECT_EQ(seen.popoverShown, c.popoverShown);
        // Looking changes nothing; the refresh records what it finds.
        vm.refresh();
        EXPECT_EQ(fake::ViewModelTestAccess::mainWindowShown(vm), c.mainShown);
        EXPECT_EQ(fake::ViewModelTestAccess::popoverShown(vm), c.popoverShown);
        h.finishBuilds();
    }
}

TEST_F(ViewModelTest, WindowChangesRefreshWhenTheyMatter) {
    startAndSettle();
    const size_t builds = h.requests.size();
    // Still in the background: nothing to do.
    h.windows.notify();
    EXPECT_EQ(h.executor.pending(), 0);
    // Into the active state: refresh at once.
    h.show({popover});
    h.windows.notify();
    EXPECT_EQ(h.finishBuilds(), 1);
    // Still active with the popover shown: refresh again.
    h.windows.notify();
    EXPECT_EQ(h.finishBuilds(), 1);
    // Still active, only for the timeline: the timer carries on alone.
    h.show({timeline});
    h.windows.notify();
    EXPECT_EQ(h.executor.pending(), 0);
    EXPECT_EQ(h.requests.size(), builds + 2);
}

TEST_F(ViewModelTest, TheMainWindowGetsTheLatestReportWhenItAppearsWithEmptyTables) {
    h.processRows = false;
    ZQViviviViewModel& vm = startAndSettle();
    h.processRows = true;
    h.show({popover});
    vm.refresh();
    h.finishBuilds();
    ASSERT_TRUE(vm.report().topCPU.empty());
    ASSERT_FALSE(vm.latestReport().topCPU.empty());

    SignalCount changes(&vm, &ZQViviviViewModel::changed);
    vm.mainWindowDidAppear();
    EXPECT_EQ(vm.report().timestamp, vm.latestReport().timestamp);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(h.executor.pending(), 1);

    // With rows on show already, the report stays until the refresh brings a new one.
    h.finishBuilds();
    const QString shown = vm.report().timestamp;
    h.show({});
    vm.refresh();
    h.finishBuilds();
    vm.mainWindowDidAppear();
    EXPECT_EQ(vm.report().timestamp, shown);
}

TEST_F(ViewModelTest, ThePopoverShowsTheLatestReportAtOnceWhenItOpens) {
    ZQViviviViewModel& vm = startAndSettle();
    ASSERT_EQ(vm.latestReport().timestamp, QStringLiteral("build 2"));
    vm.popoverDidAppear();
    EXPECT_EQ(vm.popoverSnapshot().report().timestamp, QStringLiteral("build 2"));
    EXPECT_EQ(h.executor.pending(), 1);
}

// --- search, notifications, quit ----------------------------------------------------------------

TEST_F(ViewModelTest, TypingInTheSearchRefreshesOnceItPauses) {
    ZQViviviViewModel& vm = startAndSettle();
    vm.setProcessFilter(QString());  // unchanged: nothing planned
    EXPECT_EQ(h.scheduler.pendingCallCount(), 0);
    for (const char* text : {"m", "ma", "mai", "mail", "mail "}) {
        vm.setProcessFilter(QString::fromUtf8(text));
        h.scheduler.advance(0.1);
    }
    EXPECT_EQ(h.executor.pending(), 0);
    h.scheduler.advance(0.19);
    EXPECT_EQ(h.executor.pending(), 0);
    h.scheduler.advance(0.02);
    EXPECT_EQ(h.executor.pending(), 1);
    EXPECT_EQ(h.scheduler.pendingCallCount(), 0);
}

TEST_F(ViewModelTest, RefreshAndLanguageNotificationsRefresh) {
    ZQViviviViewModel& vm = startAndSettle();
    (void)vm;
    std::thread poster([&] { h.notifications.post(ZQViviviViewModel::triggerRefreshNotification); });
    poster.join();
    EXPECT_EQ(h.executor.pending(), 0);  // delivered on the main thread
    h.processEvents();
    EXPECT_EQ(h.executor.pending(), 1);
    // A second one during the build is dropped.
    h.notifications.post(ZQViviviViewModel::triggerRefreshNotification);
    EXPECT_EQ(h.executor.pending(), 1);
    h.finishBuilds();
    h.notifications.post(L10n::didChangeNotification);
    EXPECT_EQ(h.executor.pending(), 1);
}

TEST_F(ViewModelTest, QuittingWaitsForTheHistoryToBeSaved) {
    ZQViviviViewModel& vm = startAndSettle();
    vm.applicationWillTerminate();
    EXPECT_EQ(h.lag.log().back(), "flushAndWait 2000");
}

// --- the live timeline ---------------------------------------------------------------------------

TEST_F(ViewModelTest, TimelinePushesWaitWhileInTheBackground) {
    ZQViviviViewModel& vm = startAndSettle();
    MinuteBucket bucket;
    bucket.cpuAvg = 12;
    LagEvent event;
    h.lag.push({bucket}, {});
    h.lag.push({bucket, bucket}, {event});
    h.processEvents();
    EXPECT_TRUE(vm.timelineBuckets().empty());
    EXPECT_TRUE(vm.lagEvents().empty());

    // The next active publish applies the newest push only.
    h.show({popover});
    vm.refresh();
    h.finishBuilds();
    EXPECT_EQ(vm.timelineBuckets().size(), 2u);
    EXPECT_EQ(vm.lagEvents().size(), 1u);

    // While active, pushes apply at once; equal events are not assigned again.
    SignalCount changes(&vm, &ZQViviviViewModel::changed);
    h.lag.push({bucket}, {event});
    h.processEvents();
    EXPECT_EQ(vm.timelineBuckets().size(), 1u);
    EXPECT_EQ(changes.count, 1);
}

}  // namespace

namespace {

// Which signal groups an action emits, and that changed() followed each of them once.
class GroupSignals {
public:
    explicit GroupSignals(ZQViviviViewModel& vm) : vm_(vm) {}
    template <typename Action>
    QStringList firedBy(Action action) {
        const std::pair<const char*, void (ZQViviviViewModel::*)()> groups[] = {
            {"report", &ZQViviviViewModel::reportChanged},
            {"pins", &ZQViviviViewModel::pinnedAppsChanged},
            {"table", &ZQViviviViewModel::tableStateChanged},
            {"timeline", &ZQViviviViewModel::timelineChanged},
            {"history", &ZQViviviViewModel::timelineHistoryChanged},
            {"status", &ZQViviviViewModel::statusChanged},
        };
        std::vector<std::unique_ptr<SignalCount>> counts;
        for (const auto& [name, signal] : groups) counts.push_back(std::make_unique<SignalCount>(&vm_, signal));
        SignalCount all(&vm_, &ZQViviviViewModel::changed);
        action();
        QStringList fired;
        int total = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            total += counts[i]->count;
            if (counts[i]->count > 0) fired << QString::fromLatin1(groups[i].first);
        }
        EXPECT_EQ(all.count, total);
        return fired;
    }

private:
    ZQViviviViewModel& vm_;
};

}  // namespace

// A view redraws what its groups cover: a keystroke reaches the table alone, a refresh the report.
TEST_F(ViewModelTest, EachChangeSignalsOnlyItsGroup) {
    ZQViviviViewModel& vm = startAndSettle();
    h.show({mainWindow, timeline});
    vm.refresh();
    h.finishBuilds();
    GroupSignals groups(vm);
    using L = QStringList;
    EXPECT_EQ(groups.firedBy([&] { vm.setProcessFilter(QStringLiteral("f")); }), L{"table"});
    EXPECT_EQ(groups.firedBy([&] { vm.setTableSort(ProcessSortKey::memory); }), L{"table"});
    EXPECT_EQ(groups.firedBy([&] {
                  h.scheduler.advance(ZQViviviViewModel::filterDebounceDelay);  // the search's refresh
                  h.finishBuilds();
              }),
              L{"report"});
    EXPECT_EQ(groups.firedBy([&] { vm.refresh(); }), L{});               // nothing before the build is back
    EXPECT_EQ(groups.firedBy([&] { h.finishBuilds(); }), L{"report"});
    EXPECT_EQ(groups.firedBy([&] { vm.pinApp(QStringLiteral("Firefox")); }), L{"pins"});
    EXPECT_EQ(groups.firedBy([&] { h.finishBuilds(); }), L{"report"});
    // A push of the live timeline: one signal, whether or not its events changed; the open
    // timeline window then asks for its history again.
    EXPECT_EQ(groups.firedBy([&] {
                  h.lag.push({MinuteBucket()}, {});
                  h.processEvents();
              }),
              (L{"timeline", "history"}));
    EXPECT_EQ(groups.firedBy([&] { vm.selectTimelineRange(TimelineRangeSelection{}); }), L{"history"});
    EXPECT_EQ(groups.firedBy([&] { vm.activateApp(LagCulprit(QStringLiteral("Nowhere"), 4, 1, 0, 0, true)); }),
              L{"status"});
}
