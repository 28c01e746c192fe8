// bench-links: platform
// Reads every process of the live machine through the platform layer, as a process pass does, and
// reports the cost per listed PID: "us_per_process" in CPU time of the reading thread (user + system,
// comparable with the CPU time `top -bn1` takes per process) and "us_per_process_wall".

#include "platform/linux/LinuxProcessSource.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

namespace {

using platform::LinuxProcessSource;

std::chrono::nanoseconds threadCpuTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void readAll(benchmark::State& state, unsigned fields, bool withUserNames) {
    LinuxProcessSource source;  // the live machine
    uint64_t listed = 0;
    uint64_t read = 0;
    std::chrono::nanoseconds elapsed{0};
    std::chrono::nanoseconds cpu{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuTime();
        const auto pids = source.listPids();
        for (int32_t pid : pids) {
            auto record = source.readProcess(pid, fields);
            if (record) {
                ++read;
                if (withUserNames) benchmark::DoNotOptimize(source.userName(record->uid));
            }
            benchmark::DoNotOptimize(record);
        }
        cpu += threadCpuTime() - cpuStart;
        elapsed += std::chrono::steady_clock::now() - start;
        listed += pids.size();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["processes"] = static_cast<double>(listed) / iterations;
    state.counters["read"] = static_cast<double>(read) / iterations;
    const auto perProcess = [&](std::chrono::nanoseconds t) {
        return listed ? std::chrono::duration<double, std::micro>(t).count() / static_cast<double>(listed) : 0.0;
    };
    state.counters["us_per_process"] = perProcess(cpu);
    state.counters["us_per_process_wall"] = perProcess(elapsed);
}

// Every field, as the report's process pass reads a process it has not seen before.
void BM_ReadAllProcesses_AllFields(benchmark::State& state) { readAll(state, platform::kAllFields, true); }
// The hot path for known processes: no path, no io.
void BM_ReadAllProcesses_StatAndMemory(benchmark::State& state) {
    readAll(state, platform::kStat | platform::kMemory, false);
}
// The lag monitor's snapshot needs only the stat line.
void BM_ReadAllProcesses_StatOnly(benchmark::State& state) { readAll(state, platform::kStat, false); }

void BM_ListPids(benchmark::State& state) {
    LinuxProcessSource source;
    for (auto _ : state) benchmark::DoNotOptimize(source.listPids());
}

}  // namespace

BENCHMARK(BM_ReadAllProcesses_AllFields)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAllProcesses_StatAndMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAllProcesses_StatOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPids)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
