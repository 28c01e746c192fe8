/*
 * Builds the fakes first, then the view model over them, then the window over the view model, and
 * leaves all of them public for the benchmark to drive. One refresh takes three calls in order:
 * vm->refresh(), executor.runAll(), then QCoreApplication::processEvents() for the layout and
 * paint. A QApplication must already exist, as the constructor creates and shows a widget.
 */
#pragma once
// The main window bound to a view model over fakes, on screen, as the benchmarks drive it: every
// report comes from `build`, and the background work runs when the benchmark says (runAll).

#include "menubar/MenuBarMetricsSelection.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeWorkspace.h"
#include "ui/dashboard/DashboardWindow.h"
#include "ui/dashboard/DashboardWindowBinding.h"
#include "ui_style/LanguageController.h"
#include "viewmodel/ZQViviviViewModel.h"
#include "viewmodel/fake/FakeLagMonitor.h"
#include "viewmodel/fake/FakeReportSavePanel.h"
#include "viewmodel/fake/FakeScheduling.h"
#include "viewmodel/fake/FakeWindowInspector.h"

#include <memory>

struct BoundDashboard {
    explicit BoundDashboard(ReportBuilder build) {
        // Set before the view model exists, so that it never sees the fake without a main window.
        windows.setWindows({fake::FakeWindowInspector::onScreen(WindowRole::main)});
        vm = std::make_unique<ZQViviviViewModel>(
            ViewModelServices{std::move(build), [] { return RunningAppsCache::Snapshot{}; }, lag, clock, scheduler,
                              executor, windows, *defaults, selection, notifications, nullptr, nullptr, workspace,
                              savePanel});
        window = std::make_unique<DashboardWindow>(vm->menuBarState(), LanguageController::shared(),
                                                   viewModelReportFileActions(*vm));
        // Bound before show(), so the window never appears unbound.
        bindDashboardWindow(*window, *vm);
        window->show();
    }

    // Order matters from here: `selection` dereferences `defaults` and `scheduler` takes `clock`
    // during initialisation, so each follows what it uses.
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
    // Declared after the fakes, so it is destroyed before them.
    std::unique_ptr<ZQViviviViewModel> vm;
    std::unique_ptr<DashboardWindow> window;  // destroyed first
};
