// bench-links: platform localization metrics processes engine
// One report of the live machine as the refresh cycle builds it: the active report (every sampler,
// the batteries and a full process pass) and the background report (the machine-wide samplers only,
// the rows of the last pass reused).

#include "engine/ReportEngine.h"

#include <benchmark/benchmark.h>

namespace {

ReportEngine& warmEngine() {
    ReportEngine& engine = ReportEngine::shared();
    // The first report pauses 150 ms for its CPU baseline and fills the process cache.
    static const bool warmed = (engine.buildReport(true), true);
    (void)warmed;
    return engine;
}

void activeReport(benchmark::State& state) {
    ReportEngine& engine = warmEngine();
    for (auto _ : state) benchmark::DoNotOptimize(engine.buildReport(true));
}

void backgroundReport(benchmark::State& state) {
    ReportEngine& engine = warmEngine();
    for (auto _ : state) benchmark::DoNotOptimize(engine.buildReport(false));
}

}  // namespace

BENCHMARK(activeReport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(backgroundReport)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
