// bench-links: platform localization metrics processes
// The whole process pass (read, attribute, group, rows) over the live machine and over a generated
// fixture of 1,000 processes, beside `top -bn1` and `ps -eo pid,ppid,user,pcpu,rss,comm` run in the
// same program. "us_per_process" is CPU time per listed process: of the pass's thread for the pass,
// of the finished children (getrusage) for the tools. BM_ProcessPass_Scale/N starts processes of its
// own to reach about N, sleeping throughout or each waking between samples, and sets our passes
// beside top's frames and the kernel's floor.

#include "LiveProcesses.h"
#include "platform/linux/LinuxPlatform.h"
#include "processes/ProcessPass.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace livebench;

ProcessPassArgs typicalArgs() {
    ProcessPassArgs args;
    args.limit = 10;
    args.watchedQueries = {QStringLiteral("firefox"), QStringLiteral("code")};
    return args;
}

// `between` runs before each timed pass, untimed.
void runPasses(benchmark::State& state, ProcessPass& pass, const std::function<size_t()>& listed,
               const std::function<void()>& between = [] {}) {
    const ProcessPassArgs args = typicalArgs();
    QuietStderr quiet;
    // The first pass reads paths and app units of every process; the second sets what tells a
    // process that has not run since.
    pass.collectProcesses(args);
    pass.collectProcesses(args);
    nanoseconds cpu{0}, wall{0};
    double processes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        between();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuTime();
        benchmark::DoNotOptimize(pass.collectProcesses(args));
        cpu += threadCpuTime() - cpuStart;
        wall += std::chrono::steady_clock::now() - start;
        processes += static_cast<double>(listed());
    }
    state.counters["processes"] = processes / static_cast<double>(state.iterations());
    state.counters["us_per_process"] = microsPer(cpu, processes);
    state.counters["us_per_process_wall"] = microsPer(wall, processes);
}

// The pass over the live machine through a source of its own: its kept descriptors are closed when
// it ends, so the benchmarks after it have the whole descriptor budget.
struct OwnLiveSource {
    OwnLiveSource() : machine(platform::livePlatform()), source(std::make_unique<platform::LinuxProcessSource>("/")) {
        machine.processes = source.get();
    }
    platform::Platform machine;
    std::unique_ptr<platform::LinuxProcessSource> source;
};

void BM_ProcessPass_Live(benchmark::State& state) {
    OwnLiveSource live;
    ProcessPass pass(live.machine);
    runPasses(state, pass, liveProcessCount);
}

// A pass that meets every process for the first time: paths and app units read, nothing kept open.
void BM_ProcessPass_LiveFirstPass(benchmark::State& state) {
    const ProcessPassArgs args = typicalArgs();
    QuietStderr quiet;
    nanoseconds cpu{0};
    double processes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto live = std::make_unique<OwnLiveSource>();
        auto pass = std::make_unique<ProcessPass>(live->machine);
        state.ResumeTiming();
        const auto cpuStart = threadCpuTime();
        benchmark::DoNotOptimize(pass->collectProcesses(args));
        cpu += threadCpuTime() - cpuStart;
        state.PauseTiming();
        processes += static_cast<double>(liveProcessCount());
        pass.reset();
        live.reset();
        state.ResumeTiming();
    }
    state.counters["processes"] = processes / static_cast<double>(state.iterations());
    state.counters["us_per_process"] = microsPer(cpu, processes);
}

// ---- a generated /proc of 1,000 processes ----------------------------------------------------------

constexpr int kFixtureProcesses = 1000;

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Ten apps of a few dozen processes each, and a crowd of small daemons and shells.
std::unique_ptr<QTemporaryDir> makeFixture() {
    auto dir = std::make_unique<QTemporaryDir>();
    const std::filesystem::path proc = std::filesystem::path(dir->path().toStdString()) / "proc";
    std::filesystem::create_directories(proc);
    writeFile(proc / "meminfo", "MemTotal:       32768000 kB\nMemFree:         1000000 kB\nMemAvailable:   16000000 kB\n"
                                  "SwapTotal:             0 kB\nSwapFree:              0 kB\n");
    std::string stat = "cpu  1 2 3 4 5 6 7 8 0 0\n";
    for (int i = 0; i < 8; ++i) stat += "cpu" + std::to_string(i) + " 1 2 3 4 5 6 7 8 0 0\n";
    writeFile(proc / "stat", stat);

    for (int i = 0; i < kFixtureProcesses; ++i) {
        const int pid = 100 + i * 3;
        const bool inApp = i < 400;
        const int app = i % 10;
        const std::string name = inApp ? (i % 40 == app ? "App" + std::to_string(app) : "App" + std::to_string(app) + " Helper")
                                       : "daemon" + std::to_string(i % 120) + "d";
        const int ppid = inApp && i >= 10 ? 100 + app * 3 : 1;
        const std::filesystem::path p = proc / std::to_string(pid);
        std::filesystem::create_directories(p);
        writeFile(p / "stat", std::to_string(pid) + " (" + name + ") S " + std::to_string(ppid) +
                                  " 1 1 0 -1 4194304 100 0 0 0 " + std::to_string(1000 + i) +
                                  " 200 0 0 20 0 1 0 " + std::to_string(5000 + i) +
                                  " 100000000 2000 18446744073709551615 1 1 0 0 0 0 0 4096 1260 0 0 0 17 1 0 0 0 0 0\n");
        std::string status = "Name:\t" + name + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + std::to_string(pid) +
                             "\nPid:\t" + std::to_string(pid) + "\nPPid:\t" + std::to_string(ppid) +
                             "\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\nFDSize:\t64\n";
        status += "VmPeak:\t  500000 kB\nVmSize:\t  400000 kB\nVmHWM:\t   60000 kB\nVmRSS:\t   " +
                  std::to_string(20000 + i) + " kB\nRssAnon:\t   " + std::to_string(15000 + i) +
                  " kB\nRssFile:\t    5000 kB\nRssShmem:\t       0 kB\nVmData:\t  100000 kB\nVmSwap:\t       0 kB\n";
        status += "Threads:\t4\nSigQ:\t0/127000\nCpus_allowed_list:\t0-7\nvoluntary_ctxt_switches:\t100\n";
        writeFile(p / "status", status);
        // The same memory in pages of 4 KiB, as statm gives it: size, resident, shared (RssFile).
        writeFile(p / "statm", "100000 " + std::to_string((20000 + i) / 4) + " 1250 10 0 25000 0\n");
        writeFile(p / "io", "rchar: 1000\nwchar: 2000\nsyscr: 10\nsyscw: 20\nread_bytes: " + std::to_string(4096 * i) +
                                "\nwrite_bytes: 8192\ncancelled_write_bytes: 0\n");
        const std::string exe = inApp ? "/opt/App" + std::to_string(app) + ".app/Contents/MacOS/" + name
                                      : "/usr/libexec/" + name;
        std::filesystem::create_symlink(exe, p / "exe");
    }
    return dir;
}

void BM_ProcessPass_Fixture1000(benchmark::State& state) {
    const auto dir = makeFixture();
    const platform::LinuxPlatform machine(dir->path().toStdString());
    ProcessPass pass(machine.view());
    runPasses(state, pass, [] { return static_cast<size_t>(kFixtureProcesses); });
}

// ---- the system's tools, for comparison ----------------------------------------------------------

void runTool(benchmark::State& state, const std::vector<const char*>& argv) {
    nanoseconds cpu{0};
    double processes = 0;
    for (auto _ : state) {
        processes += static_cast<double>(liveProcessCount());
        cpu += toolCpu(argv);
    }
    state.counters["processes"] = processes / static_cast<double>(state.iterations());
    state.counters["us_per_process"] = microsPer(cpu, processes);
}

void BM_Top(benchmark::State& state) { runTool(state, {"/usr/bin/top", "-bn1"}); }

// ---- at scale: sleeping or waking processes of our own -------------------------------------------

// What the kernel asks of any reader at the least: stat and statm of every process, by pread on
// descriptors kept open, as many rounds as asked, `between` run before each round.
nanoseconds keptDescriptorFloor(int rounds, const std::function<void()>& between, double& processes) {
    std::vector<std::pair<int, int>> fds;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            const std::string base = std::string("/proc/") + e->d_name;
            const int stat = ::open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
            const int statm = ::open((base + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
            if (stat >= 0 && statm >= 0) {
                fds.emplace_back(stat, statm);
            } else {
                if (stat >= 0) ::close(stat);
                if (statm >= 0) ::close(statm);
            }
        }
        ::closedir(dir);
    }
    char buf[4096];
    nanoseconds cpu{0};
    for (int round = 0; round < rounds; ++round) {
        between();
        const auto start = threadCpuTime();
        for (const auto& [stat, statm] : fds) {
            benchmark::DoNotOptimize(::pread(stat, buf, sizeof buf, 0));
            benchmark::DoNotOptimize(::pread(statm, buf, sizeof buf, 0));
        }
        cpu += threadCpuTime() - start;
        processes += static_cast<double>(fds.size());
    }
    for (const auto& [stat, statm] : fds) {
        ::close(stat);
        ::close(statm);
    }
    return cpu;
}

enum class Children { sleeping, waking };

// About `range(0)` processes on the machine (children of our own added to reach it), sleeping
// throughout or each woken once before every pass (and every 50 ms while top runs): the steady pass
// (the iterations), the first pass of a new source and pass, one frame of top (`top -bn11 -d0.1`
// minus `top -bn1`, over ten frames) and the kept-descriptor floor (stat and statm of every process
// by pread), each in CPU µs per process, rounds interleaved, all in the same run.
void BM_ProcessPass_Scale(benchmark::State& state, Children children) {
    platform::livePlatform();  // raises the descriptor limit, as the app does at start
    const size_t target = static_cast<size_t>(state.range(0));
    const size_t present = liveProcessCount();
    Sleepers sleepers(target > present ? target - present : 0);
    const bool waking = children == Children::waking;
    const auto between = [&] {
        if (waking) sleepers.wake();
    };
    const ProcessPassArgs args = typicalArgs();
    QuietStderr quiet;

    constexpr int kRounds = 3;
    nanoseconds firstCpu{0}, topCpu{0}, floorCpu{0};
    double firstProcesses = 0, topProcesses = 0, floorProcesses = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            OwnLiveSource live;
            ProcessPass fresh(live.machine);
            firstProcesses += static_cast<double>(liveProcessCount());
            const auto cpuStart = threadCpuTime();
            benchmark::DoNotOptimize(fresh.collectProcesses(args));
            firstCpu += threadCpuTime() - cpuStart;
        }
        topProcesses += static_cast<double>(liveProcessCount()) * 10;
        topCpu += topTenFrames(sleepers, waking);
        floorCpu += keptDescriptorFloor(3, between, floorProcesses);
    }

    OwnLiveSource live;
    ProcessPass pass(live.machine);
    runPasses(state, pass, liveProcessCount, between);
    const double steady = state.counters["us_per_process"];
    const double first = microsPer(firstCpu, firstProcesses);
    const double top = microsPer(topCpu, topProcesses);
    const double floor = microsPer(floorCpu, floorProcesses);
    state.counters["us_first_pass"] = first;
    state.counters["us_top_frame"] = top;
    state.counters["us_floor"] = floor;
    state.counters["steady_to_top"] = top > 0 ? steady / top : 0;
    state.counters["steady_to_floor"] = floor > 0 ? steady / floor : 0;
    state.counters["first_to_top"] = top > 0 ? first / top : 0;
}
void BM_Ps(benchmark::State& state) { runTool(state, {"/usr/bin/ps", "-eo", "pid,ppid,user,pcpu,rss,comm"}); }
// What starting a program costs before it reads any process.
void BM_True(benchmark::State& state) { runTool(state, {"/bin/true"}); }

}  // namespace

BENCHMARK(BM_ProcessPass_Live)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessPass_LiveFirstPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessPass_Fixture1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Top)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_ProcessPass_Scale, sleeping, Children::sleeping)
    ->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_ProcessPass_Scale, waking, Children::waking)
    ->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Ps)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_True)->Unit(benchmark::kMillisecond)->Iterations(40);

BENCHMARK_MAIN();
