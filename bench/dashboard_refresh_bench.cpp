// bench-links: platform platform_fake localization metrics processes engine ui_style menubar lag report viewmodel viewmodel_fake ui
// One refresh of the main window on a quiet machine, as the view model gives it every 3 s: about
// twenty app families, three busy ones with new figures each time, one idle one waking for a
// moment, and a family coming or going every other refresh; the machine's figures and the
// timestamp new each time. The time is the main thread's: the window taking the report and
// painting what changed.
// Under Xvfb (QT_QPA_PLATFORM=xcb) it includes the round trips to the window system. The counters,
// from refreshes after the timed ones, are what a refresh paints, shows and lays out.

#include "BoundDashboard.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include "OffscreenMain.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFamilies = 18;
constexpr size_t kTopLength = 10;

ZQProcessInfo family(int i, int refresh) {
    ZQProcessInfo p;
    p.pid = 1000 + 10 * i;
    p.memberPIDs = {p.pid, p.pid + 1};
    p.displayName = QStringLiteral("Application %1").arg(i);
    p.user = QStringLiteral("user");
    // Three are busy, with new figures each time; the others idle at 0 %, but for one that wakes
    // for a moment and so climbs the list (another one each time).
    p.cpu = i < 3 ? 2.0 + std::fmod(refresh * 0.7 + i, 3.0) : (i == 3 + refresh % (kFamilies - 3) ? 0.3 : 0);
    p.footprintMB = 40.0 + 35.0 * i + (i == 0 ? refresh % 3 : 0);
    p.rssMB = p.footprintMB * 1.2;
    p.mem = p.footprintMB / 245.76;
    p.processCount = 2;
    p.diskBytesPerSec = i == 1 ? 4096.0 * (refresh % 4) : 0;
    p.diskCumulativeBytes = uint64_t(i) * 1048576;
    return p;
}

HealthReport quietReport(int refresh) {
    HealthReport r;
    std::vector<ZQProcessInfo> families;
    for (int i = 0; i < kFamilies; ++i) families.push_back(family(i, refresh));
    // A short-lived process comes and goes.
    if (refresh % 2 == 1) families.push_back(family(kFamilies, refresh));
    const auto top = [&](auto key) {
        std::vector<ZQProcessInfo> list = families;
        std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
        list.resize(std::min(list.size(), kTopLength));
        return list;
    };
    r.topCPU = top([](const ZQProcessInfo& p) { return p.cpu; });
    r.topMEM = top([](const ZQProcessInfo& p) { return p.footprintMB; });
    r.topDISK = top([](const ZQProcessInfo& p) { return p.diskBytesPerSec; });
    r.cpu.percent = 3.0 + (refresh % 7) * 0.7;
    r.cpu.userPercent = r.cpu.percent * 0.6;
    r.cpu.sysPercent = r.cpu.percent * 0.4;
    r.cpu.cores = 8;
    r.cpu.load1 = 0.4 + 0.01 * (refresh % 5);
    r.cpu.load5 = 0.5;
    r.cpu.load15 = 0.6;
    r.mem.totalGB = 24;
    r.mem.usedGB = 6.2 + 0.01 * (refresh % 3);
    r.mem.usedPercent = r.mem.usedGB / r.mem.totalGB * 100;
    r.disk.totalGB = 500;
    r.disk.usedGB = 210;
    r.disk.freeGB = 290;
    r.disk.percent = 42;
    r.disk.ioRate.readBytesPerSec = 2048.0 * (refresh % 3);
    r.net.downloadBytesPerSec = 300.0 + 10 * (refresh % 4);
    r.net.uploadBytesPerSec = 120.0;
    r.total = 96;
    r.grade = QStringLiteral("A");
    r.timestamp = QStringLiteral("12:00:%1").arg(refresh % 60, 2, 10, QLatin1Char('0'));
    return r;
}

// Paints, shows and layout passes of every widget while it is installed.
class EventCounter : public QObject {
public:
    int paints = 0;
    int shows = 0;
    int layouts = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        switch (event->type()) {
        case QEvent::Paint: ++paints; break;
        case QEvent::Show: ++shows; break;
        case QEvent::LayoutRequest: ++layouts; break;
        default: break;
        }
        return false;
    }
};

// Out of line, so a profiler can count it apart from the setting up:
// valgrind --tool=callgrind --toggle-collect='*oneRefresh*' build/release/bench/dashboard_refresh_bench
[[gnu::noinline]] void oneRefresh(ZQViviviViewModel& vm, fake::FakeExecutor& executor) {
    vm.refresh();
    executor.runAll();
    QCoreApplication::processEvents();  // the layout and the paint of what changed
}

void BM_QuietRefresh(benchmark::State& state) {
    int refresh = 0;
    BoundDashboard dashboard([&refresh](const ReportRequest&) { return quietReport(refresh++); });
    ZQViviviViewModel& vm = *dashboard.vm;
    fake::FakeExecutor& executor = dashboard.executor;
    dashboard.window->resize(DashboardWindow::defaultWindowSize);
    // The first paint of everything, and the glyphs it draws for the first time, are not counted.
    for (int i = 0; i < 4; ++i) {
        vm.refresh();
        executor.runAll();
        QCoreApplication::processEvents();
    }

    for (auto _ : state) oneRefresh(vm, executor);

    EventCounter counter;
    qApp->installEventFilter(&counter);
    constexpr int counted = 20;
    for (int i = 0; i < counted; ++i) oneRefresh(vm, executor);
    qApp->removeEventFilter(&counter);
    state.counters["paints"] = double(counter.paints) / counted;
    state.counters["shows"] = double(counter.shows) / counted;
    state.counters["layouts"] = double(counter.layouts) / counted;
}
BENCHMARK(BM_QuietRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runOffscreenBenchmarks<QApplication>(argc, argv); }
