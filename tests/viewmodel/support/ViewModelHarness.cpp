/*
 * Builds a view model on fakes that a test controls and inspects. The service callbacks read the
 * harness's fields at each call, so a test can change the next report or sample while the view
 * model runs. Queued work stays in the executor until the test runs it, and the event loop is then
 * pumped to deliver results.
 */
#include "viewmodel/support/ViewModelHarness.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class GuiApplication : public testing::Environment {
public:
    void SetUp() override { ensureApplication(); }
    // Destroys the application while main is still running, not during static destruction, when
    // things Qt relies on may already be gone.
    void TearDown() override { app().reset(); }

    static std::unique_ptr<QGuiApplication>& app() {
        static std::unique_ptr<QGuiApplication> instance;
        return instance;
    }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new GuiApplication);

}  // namespace

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // QGuiApplication keeps a reference to argc and uses argv for its whole life, so both must be
    // static.
    static int argc = 1;
    static char name[] = "viewmodel_tests";
    static char* argv[] = {name, nullptr};
    GuiApplication::app() = std::make_unique<QGuiApplication>(argc, argv);
}

ViewModelHarness::ViewModelHarness() { ensureApplication(); }

// The view model goes first, while the fakes and the fields its callbacks capture through this
// still exist.
ViewModelHarness::~ViewModelHarness() { vm.reset(); }

ViewModelServices ViewModelHarness::services() {
    ReportBuilder build = [this](const ReportRequest& request) {
        // Build n gets the nth CPU value, and the last one repeats: with {10, 20}, the third build
        // reads 20 again. The list must hold at least one value, since size() - 1 wraps on an
        // empty one.
        const size_t index = std::min(requests.size(), cpuPercents.size() - 1);
        requests.push_back(request);
        HealthReport report;
        report.cpu.percent = cpuPercents[index];
        report.mem.usedPercent = 40;
        report.mem.swapUsedGB = 1.5;
        report.mem.pressure = MemoryPressureLevel::warning;
        report.timestamp = QStringLiteral("build %1").arg(requests.size());
        if (request.includeProcesses && processRows) {
            ZQProcessInfo row;
            row.pid = 42;
            row.displayName = QStringLiteral("editor");
            report.topCPU.push_back(row);
        }
        report.filterQuery = request.filterQuery;
        report.battery = battery;
        report.ownerIndex = ownerIndex;
        // Watched rows do not depend on processRows, and a query given twice gives two rows.
        if (request.includeProcesses) {
            for (const QString& query : request.watchedQueries) {
                ZQWatchedAppInfo row;
                row.query = query;
                row.appName = query;
                report.watchedApps.push_back(row);
            }
        }
        return report;
    };
    RunningAppsSource apps = [this] {
        ++runningAppsReads;
        return runningApps;
    };
    NetAppsSampler net = [this](int64_t, const QHash<int32_t, QString>&) {
        ++netSamples;
        return netSample;
    };
    EnergyAppsSampler energy = [this](const QHash<int32_t, QString>&, int64_t) {
        ++energySamples;
        return energySample;
    };
    return ViewModelServices{build,   apps,    lag,       clock,     scheduler,     executor,
                             windows, *defaults, selection, notifications, net,     energy,
                             workspace, savePanel};
}

ZQViviviViewModel& ViewModelHarness::startWithoutReport() {
    // On a second call the new view model is built before the old one is destroyed, so both
    // briefly share the fakes.
    vm = std::make_unique<ZQViviviViewModel>(services());
    return *vm;
}

ZQViviviViewModel& ViewModelHarness::start() {
    startWithoutReport();
    executor.runNext();  // the first report, built off the main thread
    return *vm;
}

void ViewModelHarness::show(std::vector<WindowFacts> list) { windows.setWindows(std::move(list)); }

int ViewModelHarness::finishBuilds() {
    // The work must run before events are processed, or the results it posts would wait for a
    // later call.
    const int count = executor.runAll();
    processEvents();
    return count;
}

void ViewModelHarness::processEvents() { QCoreApplication::processEvents(); }
