// bench-links: lag
// The lag monitor's hot path (one quiet sample through detector and timeline) and the start-up
// load of the last 24 hours from a year of archived minutes.

#include "lag/LagMonitor.h"
#include "lag/LagTimelineStore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);  // 2026-01-01

// Samples every 2 s, the fastest refresh; quiet (no trigger), with a folder-less store so that the
// boundary saves cost nothing and only the per-sample work is measured.
void BM_MonitorQuietSample(benchmark::State& state) {
    LagMonitor monitor(std::make_unique<LagTimelineStore>(std::nullopt), [] { return ProcSnapshot{}; }, {});
    monitor.start(kStart);
    monitor.waitUntilIdle();
    constexpr int kBatch = 1000;
    int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i, ++n)
            monitor.ingest(LagSample(kStart.addSecs(2 * n), 20 + static_cast<double>(n % 7), MemoryPressureLevel::normal,
                                     0.5, 55));
        monitor.waitUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MonitorQuietSample)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A year of full minutes with about 20 events a day, written by the store's own save.
struct YearArchive {
    QTemporaryDir dir;
    QString file;
    QDateTime end;

    YearArchive() : file(dir.filePath(QStringLiteral("lag_timeline.json"))) {
        LagTimelineStore store(file);
        constexpr int kDays = 365;
        QDateTime t = kStart;
        for (int day = 0; day < kDays; ++day) {
            for (int minute = 0; minute < 1440; ++minute) {
                store.add(LagSample(t, 10 + minute % 50, MemoryPressureLevel::normal, 0.5, 60));
                if (minute % 72 == 5)
                    store.add(LagEvent(t, LagEventKind::cpuSpike, 1, 92, MemoryPressureLevel::normal, 0.5, 0, 12, {},
                                       91.5));
                t = t.addSecs(60);
            }
            store.save();
        }
        end = t;
    }
};

void BM_LoadLast24HoursFromAYear(benchmark::State& state) {
    static YearArchive archive;
    for (auto _ : state) {
        LagTimelineStore store(archive.file);
        store.load(archive.end);
        benchmark::DoNotOptimize(store.buckets().size());
        if (store.buckets().size() < 1439) state.SkipWithError("expected a full day of minutes");
    }
}
BENCHMARK(BM_LoadLast24HoursFromAYear)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
