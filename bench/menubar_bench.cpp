// bench-links: platform localization metrics processes engine ui_style menubar
// One label update as the refresh cycle makes it, over the INI-backed user defaults: a report that
// changes nothing shown, a report that changes the CPU text (formatting and drawing the image), and
// drawing items whose symbols come from the cache.

#include "engine/HealthReport.h"
#include "menubar/MenuBarImageRenderer.h"
#include "menubar/MenuBarMetricsSelection.h"
#include "menubar/MenuBarState.h"
#include "platform/DefaultsStore.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "OffscreenMain.h"
#include <cstdlib>

namespace {

HealthReport report(double cpu) {
    HealthReport r;
    r.cpu.percent = cpu;
    r.mem.usedPercent = 51.6;
    r.net = NetRate{2.5 * 1048576, 180 * 1024};
    r.total = 87;
    return r;
}

struct Label {
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults =
        platform::makeSettingsDefaults(dir.filePath(QStringLiteral("Vantorix.ini")));
    MenuBarMetricsSelection selection{*defaults};
    MenuBarState state{selection};

    Label() {
        selection.setActiveMetrics({MenuBarMetric::cpu, MenuBarMetric::memory, MenuBarMetric::network});
        selection.setActiveStyle(MenuBarStyle::stacked);
    }
};

void unchangedUpdate(benchmark::State& state) {
    Label label;
    const HealthReport r = report(37.4);
    label.state.update(r);
    for (auto _ : state) label.state.update(r);
}

void changedUpdate(benchmark::State& state) {
    Label label;
    const HealthReport reports[] = {report(37.4), report(52.0)};
    size_t i = 0;
    for (auto _ : state) label.state.update(reports[++i % 2]);
}

void renderWithCachedSymbols(benchmark::State& state) {
    const std::vector<MenuBarRenderItem> items{
        MenuBarRenderItem::stacked(QStringLiteral("waveform.path.ecg"), QStringLiteral("C:37%"), QStringLiteral("M:52%")),
        MenuBarRenderItem::stacked(std::nullopt, QStringLiteral("↑ 180 K/s"), QStringLiteral("↓ 2.5 M/s")),
    };
    MenuBarImageRenderer::render(items, 2);  // fills the cache
    for (auto _ : state) benchmark::DoNotOptimize(MenuBarImageRenderer::render(items, 2));
}

}  // namespace

BENCHMARK(unchangedUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(changedUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(renderWithCachedSymbols)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return runOffscreenBenchmarks<QGuiApplication>(argc, argv); }
