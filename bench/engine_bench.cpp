// bench-links: platform localization metrics processes engine
// One report of the live machine as the refresh cycle builds it: the active report (every sampler,
// the batteries and a full process pass) and the background report (the machine-wide samplers only,
// the rows of the last pass reused). BM_Report_Scale/N sets the active report beside a frame of top
// with about N processes on the machine, sleeping throughout or each waking before every report.

#include "LiveProcesses.h"
#include "engine/ReportEngine.h"
#include "platform/linux/LinuxPlatform.h"
#include "processes/ProcessPass.h"

#include <benchmark/benchmark.h>

#include <memory>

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

enum class Children { sleeping, waking };

// About `range(0)` processes on the machine (children of our own added to reach it), sleeping
// throughout or each woken once before every report (and every 50 ms while top runs). The
// iterations are active reports of an engine and pass of their own, after two that read every
// process for the first time; "ms_cpu" is this program's CPU time per report (all its threads),
// "ms_top_frame" one frame of top over the same processes, rounds of top before the reports.
void BM_Report_Scale(benchmark::State& state, Children children) {
    using namespace livebench;
    const platform::Platform machine = platform::livePlatform();  // raises the descriptor limit
    const size_t target = static_cast<size_t>(state.range(0));
    const size_t present = liveProcessCount();
    Sleepers sleepers(target > present ? target - present : 0);
    const bool waking = children == Children::waking;
    QuietStderr quiet;

    constexpr int kTopRounds = 3;
    nanoseconds topCpu{0};
    for (int round = 0; round < kTopRounds; ++round) topCpu += topTenFrames(sleepers, waking);

    // Its own source: the descriptors it keeps are closed when it ends.
    platform::Platform view = machine;
    const auto source = std::make_unique<platform::LinuxProcessSource>("/");
    view.processes = source.get();
    ProcessPass pass(view);
    ReportEngine engine(view, pass);
    engine.buildReport(true);  // the CPU baseline's pause; every process read for the first time
    engine.buildReport(true);  // what tells a process that has not run since

    nanoseconds cpu{0}, wall{0};
    double processes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (waking) sleepers.wake();
        processes += static_cast<double>(liveProcessCount());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = processCpuTime();
        benchmark::DoNotOptimize(engine.buildReport(true));
        cpu += processCpuTime() - cpuStart;
        wall += std::chrono::steady_clock::now() - start;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double reportMs = microsPer(cpu, iterations) / 1000;
    const double topMs = microsPer(topCpu, 10.0 * kTopRounds) / 1000;
    state.counters["processes"] = processes / iterations;
    state.counters["ms_cpu"] = reportMs;
    state.counters["ms_wall"] = microsPer(wall, iterations) / 1000;
    state.counters["us_per_process"] = microsPer(cpu, processes);
    state.counters["ms_top_frame"] = topMs;
    state.counters["report_to_top"] = topMs > 0 ? reportMs / topMs : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Report_Scale, sleeping, Children::sleeping)
    ->Arg(120)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_Report_Scale, waking, Children::waking)
    ->Arg(120)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(activeReport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(backgroundReport)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
