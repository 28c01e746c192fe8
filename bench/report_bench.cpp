// bench-links: platform localization metrics processes engine lag report
// The HTML report as the export builds it: the page alone, then with a year of history in day
// buckets and with the largest snapshot a query returns (2000 buckets, broken coverage, many
// events). The history query itself is not timed.

#include "localization/L10n.h"
#include "platform/DefaultsStore.h"
#include "report/HtmlReport.h"

#include <benchmark/benchmark.h>

#include <QTimeZone>
#include <cmath>
#include <memory>

namespace {

// Times HTML generation over made-up data. Both benchmarks first put an English localization scope
// in place and build their report, events and snapshot, then call the generator inside the state
// loop, so only that call is measured. busyReport fills the report itself, events makes evenly
// spaced lag events, and history builds a snapshot around them. Members of the scope initialize in
// declaration order and are destroyed in reverse: the engine is built from the defaults and the
// shared scope from the engine, so reordering them would use an object before it exists.
struct English {
    std::unique_ptr<platform::DefaultsStore> defaults = platform::makeMemoryDefaults();
    L10n engine{*defaults, [] { return QStringList{QStringLiteral("en")}; },
                QStringLiteral(VANTORIX_FIXTURES "/../../resources")};
    L10n::ScopedShared scope{engine};
};

HealthReport busyReport() {
    HealthReport r;
    r.total = 74;
    r.grade = QStringLiteral("C  (关注)");
    r.timestamp = QStringLiteral("2026-12-14 21:05:30");
    r.cpu = CPUSnapshot{3.5, 2.25, 1.75, 16, 63.25, 41.5, 21.75};
    r.mem = MemorySnapshot{32, 24.5, 4.25, 1536, 2.5, 8, 76.5, MemoryPressureLevel::warning};
    r.disk.dataPath = QStringLiteral("/");
    r.disk.totalGB = 931.5;
    r.disk.usedGB = 702.25;
    r.disk.freeGB = 229.25;
    // Agrees with the sizes above: 702.25 / 931.5 is about 75.4 percent.
    r.disk.percent = 75.4;
    r.gpu = GPUSnapshot(48, 3072, QStringLiteral("AMD Radeon RX 7800 XT"));
    r.net = NetRate{5e6, 3e5};
    r.netApps = {AppNetUsage{QStringLiteral("Firefox"), 4e6, 2e5}};
    BatteryStatus battery;
    battery.chargePercent = 54;
    battery.cycleCount = 411;
    r.battery = battery;
    // Dividing by i + 1 keeps the rows in descending order for all four tables, with CPU going 80,
    // 40, 26.7 and so on down to 8. The names carry markup characters, so escaping is part of the
    // measured work.
    for (int i = 0; i < 10; ++i) {
        ZQProcessInfo row;
        row.pid = 1000 + i;
        row.user = QStringLiteral("alice");
        row.displayName = QStringLiteral("Process <%1> & co").arg(i);
        row.cpu = 80.0 / (i + 1);
        row.mem = 12.0 / (i + 1);
        row.footprintMB = 4000.0 / (i + 1);
        row.diskBytesPerSec = 5e6 / (i + 1);
        row.netBytesPerSec = 2e6 / (i + 1);
        r.topCPU.push_back(row);
        r.topMEM.push_back(row);
        r.topDISK.push_back(row);
        r.topNET.push_back(row);
    }
    return r;
}

// Event i falls i * spacingSeconds after `from`, with CPU spikes at even positions and memory
// pressure at odd ones. A count of zero gives an empty list.
std::vector<LagEvent> events(const QDateTime& from, int count, int64_t spacingSeconds) {
    std::vector<LagEvent> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(from.addSecs(i * spacingSeconds), i % 2 ? LagEventKind::memoryPressure : LagEventKind::cpuSpike, 1,
                          92, MemoryPressureLevel::warning, 1.5, 0.6, 40,
                          std::vector<LagCulprit>{LagCulprit(QStringLiteral("Firefox"), 4211, 12, 60, 2000000000, true),
                                                  LagCulprit(QStringLiteral("rustc"), 777, 3, 30, 900000000, false)},
                          93.0);
    return list;
}

// `buckets` equal steps over `days` days ending now, covered but for one gap in every `gapEvery`.
TimelineSnapshot history(int days, int buckets, int gapEvery, int eventCount) {
    // A fixed UTC end keeps runs comparable and makes each day exactly 86400 seconds, which the
    // step below relies on.
    const QDateTime end = QDateTime(QDate(2026, 12, 14), QTime(0, 0), QTimeZone::utc());
    TimelineSnapshot s;
    s.interval = DateInterval(end.addDays(-days), end);
    s.resolution = TimelineResolution::day;
    // Whole seconds, so `buckets` must not be zero: 365 days in 2000 buckets gives 15768 seconds
    // each. A remainder would leave the last bucket short of the interval's end.
    const int64_t step = int64_t(days) * 86400 / buckets;
    QDateTime coveredFrom = s.interval.start;
    for (int i = 0; i < buckets; ++i) {
        const QDateTime start = s.interval.start.addSecs(i * step);
        const QDateTime stop = start.addSecs(step);
        const double cpu = 30 + 25 * std::sin(i / 7.0);
        s.buckets.emplace_back(start, stop, cpu, cpu + 20, MemoryPressureLevel::normal, 1, 60, 60, double(step));
        // The gap is the second half of the chosen bucket. With 365 buckets and gapEvery 7,
        // buckets 6, 13 and so on to 363 lose 12 hours each: 52 gaps, 53 covered stretches. Zero
        // turns gaps off and skips the modulo.
        if (gapEvery > 0 && i % gapEvery == gapEvery - 1) {
            s.coverage.emplace_back(coveredFrom, start.addSecs(step / 2));
            coveredFrom = stop;
        }
    }
    s.coverage.emplace_back(coveredFrom, s.interval.end);
    for (const DateInterval& c : s.coverage) s.coveredSeconds += c.duration();
    // The lower bound of 1 avoids dividing by zero when no events are wanted; 60 events over a
    // year land 525600 seconds apart.
    s.events = events(s.interval.start, eventCount, int64_t(days) * 86400 / std::max(1, eventCount));
    return s;
}

void pageWithoutHistory(benchmark::State& state) {
    English english;
    const HealthReport report = busyReport();
    const std::vector<LagEvent> recent = events(QDateTime::currentDateTimeUtc().addSecs(-3600), 5, 60);
    const ReportMachine machine{QStringLiteral("studio-7"), QStringLiteral("Debian GNU/Linux 12")};
    for (auto _ : state)
        benchmark::DoNotOptimize(ZQViviviEngine::generateHTMLReport(report, recent, std::nullopt, machine));
}

// The benchmark arguments are, in order, the bucket count, gapEvery and the event count. The
// snapshot's own events also serve as the report's event list.
void pageWithHistory(benchmark::State& state) {
    English english;
    const HealthReport report = busyReport();
    const TimelineSnapshot snapshot =
        history(365, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const ReportMachine machine{QStringLiteral("studio-7"), QStringLiteral("Debian GNU/Linux 12")};
    for (auto _ : state)
        benchmark::DoNotOptimize(ZQViviviEngine::generateHTMLReport(report, snapshot.events, snapshot, machine));
}

}  // namespace

BENCHMARK(pageWithoutHistory)->Unit(benchmark::kMillisecond);
// A year in day buckets with a gap a week and 60 events; the largest answer a query gives.
BENCHMARK(pageWithHistory)->Args({365, 7, 60})->Args({2000, 3, 1000})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
