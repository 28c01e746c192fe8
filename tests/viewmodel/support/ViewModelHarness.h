#pragma once
// A view model over fakes: virtual time, background work run on demand, windows described by the
// test, a recording lag monitor and reports made up on the spot.

#include "menubar/MenuBarMetricsSelection.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "viewmodel/ZQViviviViewModel.h"
#include "viewmodel/fake/FakeLagMonitor.h"
#include "viewmodel/fake/FakeScheduling.h"
#include "viewmodel/fake/FakeWindowInspector.h"

#include <memory>
#include <vector>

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

    // What the next builds report: CPU percents in turn (the last one repeats).
    std::vector<double> cpuPercents{10};
    std::vector<ReportRequest> requests;  // every build, in order
    bool processRows = true;  // whether builds with processes give rows
    RunningAppsCache::Snapshot runningApps;
    int runningAppsReads = 0;

    std::unique_ptr<ZQViviviViewModel> vm;

    ViewModelServices services();
    ZQViviviViewModel& start();

    // Popover, main window or timeline on screen, or nothing.
    void show(std::vector<WindowFacts> windows);
    // Runs queued background work, then the queued calls that hop back to the main thread.
    int finishBuilds();
    static void processEvents();
};
