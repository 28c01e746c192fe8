#include "engine/ReportEngine.h"
#include "lag/LagMonitor.h"
#include "lag/LagTimelineStore.h"
#include "menubar/MenuBarMetricsSelection.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakePlatform.h"
#include "processes/AppNames.h"
#include "processes/ProcessPass.h"
#include "processes/ProcessSampler.h"
#include "viewmodel/LagMonitorAdapter.h"
#include "viewmodel/QtScheduling.h"
#include "viewmodel/QtWindowInspector.h"
#include "viewmodel/ZQViviviViewModel.h"
#include "viewmodel/fake/FakeLagMonitor.h"
#include "viewmodel/fake/ViewModelTestAccess.h"
#include "viewmodel/support/ViewModelHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <mutex>

namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

void runEventLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds or the time is up: generous, since it ends as soon as
// `done` holds.
template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

std::unique_ptr<QWindow> window(const QString& name, int height = 400, Qt::WindowFlags flags = Qt::Window) {
    auto w = std::make_unique<QWindow>();
    w->setObjectName(name);
    w->setFlags(flags);
    w->resize(500, height);
    return w;
}

TEST(QtWindowInspector, TellsOurWindowsApart) {
    ensureApplication();
    auto main = window(QStringLiteral("vantorix.mainWindow"));
    auto timeline = window(QStringLiteral("vantorix.timelineWindow"), 300);
    auto popover = window(QStringLiteral("vantorix.popoverWindow"), 480, Qt::Popup);
    auto dialog = window(QStringLiteral("dialog"));
    dialog->setTransientParent(main.get());
    main->show();
    ASSERT_TRUE(waitFor([&] { return main->isExposed(); }));

    EXPECT_EQ(QtWindowInspector::factsOf(*main), (WindowFacts{WindowRole::main, true, false, true, false, 400}));
    EXPECT_EQ(QtWindowInspector::factsOf(*timeline), (WindowFacts{WindowRole::timeline, false, false, false, false, 300}));
    EXPECT_EQ(QtWindowInspector::factsOf(*popover), (WindowFacts{WindowRole::popover, false, false, false, false, 480}));
    EXPECT_TRUE(QtWindowInspector::factsOf(*dialog).sheet);
    // The tray's own menu, a row's menu, a drop-down list and a tooltip are not the popover, nor
    // windows of their own, however tall.
    for (const Qt::WindowFlags flags : {Qt::WindowFlags(Qt::Popup), Qt::WindowFlags(Qt::ToolTip)}) {
        auto menu = window(QStringLiteral("QMenuWindow"), 480, flags);
        const WindowFacts facts = QtWindowInspector::factsOf(*menu);
        EXPECT_EQ(facts.role, WindowRole::other);
        EXPECT_TRUE(facts.sheet);
    }
    main->showMinimized();
    EXPECT_TRUE(waitFor([&] { return QtWindowInspector::factsOf(*main).minimized; }));
}

TEST(QtWindowInspector, ReportsWindowChangesOncePerBurstFromTheEventLoop) {
    ensureApplication();
    QtWindowInspector inspector;
    int changes = 0;
    bool visibleWhenTold = true;
    auto timeline = window(QtWindowInspector::timelineWindowName);
    inspector.setOnChange([&] {
        ++changes;
        visibleWhenTold = timeline->isVisible();
    });
    timeline->show();
    EXPECT_EQ(changes, 0);  // never from inside the event
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
    runEventLoopFor(50);
    const int afterShow = changes;
    EXPECT_LE(afterShow, 2);
    timeline->close();
    ASSERT_TRUE(waitFor([&] { return changes > afterShow; }));
    EXPECT_FALSE(visibleWhenTold);  // told after the close took effect
}

TEST(ThreadPoolExecutor, WorkRunsOffTheMainThreadAndItsResultOnIt) {
    ensureApplication();
    ThreadPoolExecutor executor;
    QThread* workThread = nullptr;
    QThread* resultThread = nullptr;
    int result = 0;
    executor.run<int>(
        TaskPriority::utility,
        [&] {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            resultThread = QThread::currentThread();
            result = value;
        });
    ASSERT_TRUE(waitFor([&] { return result == 42; }));
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(resultThread, QThread::currentThread());
}

// Real Qt timers running a hundred times faster than the view model asks, and a clock to match:
// seconds of refreshes pass in tens of milliseconds. Each timer reports the interval asked for.
class FastRealTime final : public Scheduler, public ViewModelClock {
public:
    static constexpr double speed = 100;

    std::unique_ptr<RepeatingTimer> repeating(double interval, double tolerance, std::function<void()> fire) override {
        requested.push_back(interval);
        return std::make_unique<AsAsked>(real_.repeating(interval / speed, tolerance / speed, std::move(fire)),
                                         interval, tolerance);
    }
    std::unique_ptr<PlannedCall> singleShot(double delay, std::function<void()> fire) override {
        return real_.singleShot(delay / speed, std::move(fire));
    }
    QDateTime wallNow() const override { return wallStart_.addMSecs(static_cast<qint64>(elapsed() * 1000)); }
    RefreshPolicy::TimePoint monotonicNow() const override {
        return monotonicStart_ + std::chrono::duration_cast<RefreshPolicy::Clock::duration>(
                                     std::chrono::duration<double>(elapsed()));
    }

    std::vector<double> requested;  // the repeating intervals asked for, in seconds

private:
    class AsAsked final : public RepeatingTimer {
    public:
        AsAsked(std::unique_ptr<RepeatingTimer> real, double interval, double tolerance)
            : real_(std::move(real)), interval_(interval), tolerance_(tolerance) {}
        double interval() const override { return interval_; }
        double tolerance() const override { return tolerance_; }

    private:
        std::unique_ptr<RepeatingTimer> real_;
        double interval_;
        double tolerance_;
    };

    double elapsed() const { return static_cast<double>(sinceStart_.nsecsElapsed()) * 1e-9 * speed; }

    QtScheduler real_;
    QElapsedTimer sinceStart_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    const QDateTime wallStart_ = QDateTime::currentDateTimeUtc();
    const RefreshPolicy::TimePoint monotonicStart_ = RefreshPolicy::Clock::now();
};

// The real timer and thread pool against an in-memory machine: with the main window on screen,
// the view model asks for the 3 s cadence and each firing publishes a report.
TEST(ViewModelWiring, RealTimersPublishAtTheActiveCadence) {
    ensureApplication();
    platform::FakePlatform machine;
    machine.system->setProcessorCount(4);
    machine.system->setCpuTicks(platform::CpuTicks{100, 100, 800, 0});
    machine.system->setPageSize(4096);
    machine.system->setPhysicalMemoryBytes(16 * kGiB);
    machine.system->setVmPageCounts(platform::VmPageCounts{1u << 20, 1u << 18, 0, 0, 0, 0});
    machine.system->setFileSystem(QStringLiteral("/"), platform::FileSystemStats{500 * kGiB, 200 * kGiB, 200 * kGiB});
    platform::ProcessRecord editor;
    editor.pid = 10;
    editor.ppid = 1;
    editor.uid = 1000;
    editor.name = QStringLiteral("editor");
    editor.startTime = 110;
    editor.footprintBytes = editor.residentBytes = 300ull << 20;
    machine.processes->setProcess(editor);
    const platform::Platform view = machine.view();
    ProcessPass pass(view);
    ReportEngine engine(view, pass);
    engine.samplerState().sleep = [](std::chrono::microseconds) {};  // the in-memory CPU needs no pause

    auto defaults = platform::makeMemoryDefaults();
    MenuBarMetricsSelection selection(*defaults);
    fake::FakeLagMonitor lag;
    FastRealTime time;
    QtWindowInspector windows;
    platform::NotificationCenter notifications;
    platform::FakeWorkspace workspace;
    fake::FakeReportSavePanel savePanel;
    ThreadPoolExecutor executor;  // after what its work uses: it waits for that work when it goes

    auto main = window(QtWindowInspector::mainWindowName);
    main->show();
    ASSERT_TRUE(waitFor([&] { return main->isExposed(); }));

    ReportBuilder build = [&engine](const ReportRequest& r) {
        return engine.buildReport(r.includeProcesses, r.watchedQueries, r.filterQuery, r.appNames, r.bundleNames,
                                  r.netApps);
    };
    ViewModelServices services{build,    [] { return RunningAppsCache::Snapshot{}; },
                               lag,      time,
                               time,     executor,
                               windows,  *defaults,
                               selection, notifications,
                               nullptr,   nullptr,
                               workspace, savePanel};
    int published = 0;
    {
        ZQViviviViewModel vm(services);
        QObject::connect(&vm, &ZQViviviViewModel::changed, &vm, [&] { ++published; });
        // The first report and two timer firings after it.
        ASSERT_TRUE(waitFor([&] { return published >= 3; }));
        EXPECT_EQ(fake::ViewModelTestAccess::timerState(vm), UIActivityState::active);
        EXPECT_TRUE(fake::ViewModelTestAccess::mainWindowShown(vm));
        EXPECT_FALSE(vm.report().topCPU.empty());
        ASSERT_FALSE(time.requested.empty());
        EXPECT_EQ(time.requested.back(), 3.0);
    }
    // Every published report but the first reached the lag monitor. A report is handed to it where
    // it is built, and is published on the main thread after: one still on its way when the view
    // model goes was handed over but never published.
    EXPECT_GE(lag.samples().size(), static_cast<size_t>(published) - 1);
    EXPECT_LE(lag.samples().size(), static_cast<size_t>(published));
}

// The real lag monitor behind the adapter: the live timeline reaches the view model on the main
// thread, and quitting leaves the history saved on disk.
TEST(ViewModelWiring, TheRealLagMonitorGetsSamplesAndSavesOnQuit) {
    ViewModelHarness h;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    platform::FakePlatform machine;
    LagMonitor monitor(std::make_unique<LagTimelineStore>(dir.filePath(QStringLiteral("lag_timeline.json"))),
                       [&machine] { return ProcessSampler::snapshot(*machine.processes, *machine.system); },
                       AppNames::regularAppNameCallback(*machine.apps));
    std::mutex savesMutex;
    std::vector<LagMonitor::SaveReason> saves;
    monitor.setSaveObserver([&](LagMonitor::SaveReason reason, bool ok) {
        std::lock_guard lock(savesMutex);
        if (ok) saves.push_back(reason);
    });
    LagMonitorAdapter adapter(monitor);
    const ViewModelServices fakes = h.services();
    ViewModelServices services{fakes.buildReport, fakes.runningApps, adapter,   h.clock,
                               h.scheduler,       h.executor,        h.windows, *h.defaults,
                               h.selection,       h.notifications,     fakes.sampleNetApps, fakes.sampleEnergy,
                               h.workspace,       h.savePanel};
    ZQViviviViewModel vm(services);

    // A few minutes of refreshes with the popover open.
    h.show({fake::FakeWindowInspector::onScreen(WindowRole::popover, 480)});
    for (int i = 0; i < 8; ++i) {
        vm.refresh();
        h.finishBuilds();
        h.clock.advance(30);
    }
    monitor.waitUntilIdle();
    ASSERT_TRUE(waitFor([&] { return !vm.timelineBuckets().empty(); }));
    // One more publish applies the newest push, whatever arrived in between.
    vm.refresh();
    h.finishBuilds();
    monitor.waitUntilIdle();
    EXPECT_TRUE(waitFor([&] { return vm.timelineBuckets().size() >= 3; }));

    // Minutes closed since the last save (quiet minutes save at most every ten) are saved by the quit,
    // before it returns.
    vm.applicationWillTerminate();
    std::lock_guard lock(savesMutex);
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back(), LagMonitor::SaveReason::flush);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("lag_timeline.history"))).exists(QStringLiteral("index.json")));
}

}  // namespace
