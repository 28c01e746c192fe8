#pragma once
// A view model over fakes: virtual time, background work run on demand, windows described by the
// test, a recording lag monitor and reports made up on the spot.

#include "menubar/MenuBarMetricsSelection.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeWorkspace.h"
#include "viewmodel/ZQViviviViewModel.h"
#include "viewmodel/fake/FakeLagMonitor.h"
#include "viewmodel/fake/FakeReportSavePanel.h"
#include "viewmodel/fake/FakeScheduling.h"
#include "viewmodel/fake/FakeWindowInspector.h"

#include <memory>
#include <vector>

namespace testwindows {
inline const WindowFacts popover = fake::FakeWindowInspector::onScreen(WindowRole::popover, 480);
inline const WindowFacts mainWindow = fake::FakeWindowInspector::onScreen(WindowRole::main);
inline const WindowFacts timeline = fake::FakeWindowInspector::onScreen(WindowRole::timeline);
}  // namespace testwindows

// Counts a signal's emissions.
struct SignalCount {
    template <typename Sender, typename Signal>
    SignalCount(Sender* sender, Signal signal) {
        QObject::connect(sender, signal, &context, [this] { ++count; });
    }
    QObject context;
    int count = 0;
};

// A QGuiApplication for the whole test program (queued calls, window objects).
void ensureApplication();

struct ViewModelHarness {
    ViewModelHarness();
    ~ViewModelHarness();

    std::unique_ptr<platform::DefaultsStore> defaults = platform::makeMemoryDefaults();
    MenuBarMetricsSelection selection{*defaults};
    fake::FakeClock clock;
    fake::FakeScheduler scheduler{clock};
    fake::FakeExecutor executor;
    fake::FakeWindowInspector windows;
    fake::FakeLagMonitor lag;
    platform::NotificationCenter notifications;
    platform::FakeWorkspace workspace;
    fake::FakeReportSavePanel savePanel;
    // What the side samples give, and how often they ran.
    std::optional<std::vector<AppNetUsage>> netSample;
    std::optional<std::vector<AppEnergyUse>> energySample;
    int netSamples = 0;
    int energySamples = 0;

    // What the next builds report: CPU percents in turn (the last one repeats).
    std::vector<double> cpuPercents{10};
    std::vector<ReportRequest> requests;  // every build, in order
    bool processRows = true;  // whether builds with processes give rows
    std::optional<BatteryStatus> battery;  // every report's
    QHash<int32_t, QString> ownerIndex;    // every report's
    RunningAppsCache::Snapshot runningApps;
    int runningAppsReads = 0;

    std::unique_ptr<ZQViviviViewModel> vm;

    ViewModelServices services();
    // Starts the view model and lets its first report come back.
    ZQViviviViewModel& start();
    // Starts it with the first report's build still queued.
    ZQViviviViewModel& startWithoutReport();

    // Popover, main window or timeline on screen, or nothing.
    void show(std::vector<WindowFacts> windows);
    // Runs queued background work, then the queued calls that hop back to the main thread.
    int finishBuilds();
    static void processEvents();
};
