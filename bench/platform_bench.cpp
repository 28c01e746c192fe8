// bench-links: platform
// Reads every process of the live machine as the process pass does (one sweep over /proc, hot files
// kept open between sweeps) and reports the cost per process read, kernel threads included:
// "us_per_process" in CPU time of the reading thread (user + system, comparable with the CPU time
// `top` takes per process) and "us_per_process_wall".

#include "platform/linux/LinuxProcessSource.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>

#include <chrono>
#include <memory>

namespace {

using platform::LinuxProcessSource;
using std::chrono::nanoseconds;

nanoseconds threadCpuTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

// Every process directory of /proc: each one is read by a sweep, if only its stat.
size_t liveProcessCount() {
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(dir)) count += e->d_name[0] >= '1' && e->d_name[0] <= '9';
        ::closedir(dir);
    }
    return count;
}

void report(benchmark::State& state, double processes, nanoseconds cpu, nanoseconds wall) {
    const auto per = [&](nanoseconds t) {
        return processes > 0 ? std::chrono::duration<double, std::micro>(t).count() / processes : 0.0;
    };
    state.counters["processes"] = processes / static_cast<double>(state.iterations());
    state.counters["us_per_process"] = per(cpu);
    state.counters["us_per_process_wall"] = per(wall);
}

// Sweeps with one source, as pass after pass does: after the first, every file is read in place.
void steadySweeps(benchmark::State& state, unsigned fields) {
    LinuxProcessSource source;
    benchmark::DoNotOptimize(source.readAll(fields));  // opens and keeps the hot files
    nanoseconds cpu{0}, wall{0};
    double processes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        processes += static_cast<double>(liveProcessCount());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuTime();
        benchmark::DoNotOptimize(source.readAll(fields));
        cpu += threadCpuTime() - cpuStart;
        wall += std::chrono::steady_clock::now() - start;
    }
    report(state, processes, cpu, wall);
}

// The pass's hot path: CPU time, memory and disk counters of every process.
void BM_Sweep_Steady(benchmark::State& state) {
    steadySweeps(state, platform::kStat | platform::kMemory | platform::kDiskIo);
}
// The lag monitor's snapshot needs CPU time only.
void BM_Sweep_SteadyStatOnly(benchmark::State& state) { steadySweeps(state, platform::kStat); }

// The first sweep of a new source: every file opened, every name decoded.
void BM_Sweep_First(benchmark::State& state) {
    nanoseconds cpu{0}, wall{0};
    double processes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto source = std::make_unique<LinuxProcessSource>();
        processes += static_cast<double>(liveProcessCount());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuTime();
        benchmark::DoNotOptimize(source->readAll(platform::kStat | platform::kMemory | platform::kDiskIo));
        cpu += threadCpuTime() - cpuStart;
        wall += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        source.reset();  // its descriptors closed outside the measurement
        state.ResumeTiming();
    }
    report(state, processes, cpu, wall);
}

}  // namespace

BENCHMARK(BM_Sweep_Steady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sweep_SteadyStatOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sweep_First)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
