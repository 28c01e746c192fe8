// bench-links: platform localization metrics processes engine lag
// The lag history archive over 30 days, a year and ten years of full minutes (about 20 events a
// day), built at run time with the archive's own save in a temporary folder, its past days rolled
// up as the app's saves leave them: saving one minute into a full day, and the range queries the
// timeline window offers, asked again of one archive and asked first of a new one, with the peak
// memory of the year-long query; and the first query of a fresh process (freshProcess: the program
// started anew for each, on one CPU, the files in the page cache or, cold, dropped from it), as a
// user pays it when the timeline first opens. bench/history_first_query.sh runs those in rounds,
// beside an older build.

#include "lag/HistoryTime.h"
#include "lag/TimelineHistoryArchive.h"
#include "lag/TimelineSnapshot.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <random>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int64_t kLastDay = 20400;  // 2025-11-09 UTC

QDateTime dayAt(int64_t day, int64_t minute = 0) { return HistoryTime::fromMSecs((day * 86400 + minute * 60) * 1000); }

// The end of the newest day: every query ends here.
const QDateTime kNow = dayAt(kLastDay + 1);

struct Fixture {
    QTemporaryDir dir;
    QString timelineFile;
};

// VANTORIX_BENCH_HISTORY names a folder to keep the built archives in between runs (for profiling);
// by default they live in a temporary folder removed at exit.
std::optional<QString> keptFolder(int days) {
    const QByteArray root = qgetenv("VANTORIX_BENCH_HISTORY");
    if (root.isEmpty()) return std::nullopt;
    return QString::fromLocal8Bit(root) + QStringLiteral("/days%1/lag_timeline.json").arg(days);
}

// What the saves of a running app leave: every past day in the rollups.
void rollUp(const QString& timelineFile) {
    TimelineHistoryArchive archive(timelineFile);
    archive.setCacheSettleTime(0);
    for (int tries = 0; !archive.updateRollups(std::numeric_limits<size_t>::max()); ++tries) {
        if (tries == 10) std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One folder per length, built once per run.
Fixture& fixture(int days) {
    static std::map<int, std::unique_ptr<Fixture>> built;
    auto& slot = built[days];
    if (slot) return *slot;
    slot = std::make_unique<Fixture>();
    const std::optional<QString> kept = keptFolder(days);
    slot->timelineFile = kept.value_or(slot->dir.filePath("lag_timeline.json"));
    if (kept && QFile::exists(*HistoryArchiveFiles::directoryFor(*kept) + QStringLiteral("/index.json"))) {
        rollUp(slot->timelineFile);
        return *slot;
    }
    // The builder holds the archive's lock until it goes: the rollups come after it.
    {
        std::mt19937_64 random(static_cast<uint64_t>(days));
        std::uniform_real_distribution<double> cpu(0, 100);
        std::uniform_real_distribution<double> swap(0, 4);
        TimelineHistoryArchive archive(slot->timelineFile);
        for (int64_t day = kLastDay - days + 1; day <= kLastDay; ++day) {
            for (int m = 0; m < 1440; ++m) {
                const double avg = cpu(random);
                archive.stage(MinuteBucket(dayAt(day, m), avg, std::min(100.0, avg + 10), MemoryPressureLevel::normal,
                                           swap(random), 40 + avg / 4));
            }
            for (int e = 0; e < 20; ++e) {
                const std::vector<LagCulprit> culprits{LagCulprit("Firefox", 4100, 12, 61.5, 3ull << 30, true),
                                                       LagCulprit("cc1plus", 9120, 1, 98.2, 700ull << 20, false)};
                archive.stage(LagEvent(dayAt(day, e * 71 + 3), LagEventKind::cpuSpike, 1 + e % 2, cpu(random),
                                       MemoryPressureLevel::warning, swap(random), 0.1, 45, culprits, 91.0));
            }
            // A month at a time keeps the staged data small while the index is rewritten rarely.
            if ((kLastDay - day) % 30 == 0 && !archive.save()) std::abort();
        }
        if (!archive.save()) std::abort();
    }
    rollUp(slot->timelineFile);
    return *slot;
}

// Resident memory in MB, from /proc/self/statm.
double residentMB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024 * 1024) : 0;
}

// The highest resident size while `work` runs, sampled every half millisecond.
template <typename Work>
double peakResidentMB(Work work) {
    std::atomic<bool> running{true};
    std::atomic<double> peak{residentMB()};
    std::thread sampler([&] {
        while (running) {
            const double now = residentMB();
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    work();
    running = false;
    sampler.join();
    return std::max(peak.load(), residentMB());
}

void saveOneMinute(benchmark::State& state) {
    Fixture& folder = fixture(30);
    TimelineHistoryArchive archive(folder.timelineFile);
    int64_t m = 0;
    for (auto _ : state) {
        archive.stage(MinuteBucket(dayAt(kLastDay, m++ % 1440), 50, 60, MemoryPressureLevel::normal, 1, 50));
        if (!archive.save()) state.SkipWithError("save failed");
    }
}

void count(benchmark::State& state, const TimelineSnapshot& snapshot) {
    state.counters["buckets"] = static_cast<double>(snapshot.buckets.size());
    state.counters["events"] = static_cast<double>(snapshot.events.size());
}

// The timeline window asking again: one archive, which keeps what it read of whole days.
void query(benchmark::State& state, int archiveDays, TimelineRangePreset preset) {
    Fixture& folder = fixture(archiveDays);
    TimelineHistoryArchive archive(folder.timelineFile);
    const TimelineRangeSelection selection{preset, std::nullopt, std::nullopt};
    TimelineSnapshot snapshot = archive.query(selection, kNow, QTimeZone("Europe/Berlin"));
    for (auto _ : state) {
        snapshot = archive.query(selection, kNow, QTimeZone("Europe/Berlin"));
        if (snapshot.storageError) state.SkipWithError("storage error");
        benchmark::DoNotOptimize(snapshot);
    }
    count(state, snapshot);
}

// The first query after a start: a new archive each time, nothing kept (the files themselves are
// in the page cache).
void queryFirst(benchmark::State& state, int archiveDays, TimelineRangePreset preset) {
    Fixture& folder = fixture(archiveDays);
    const TimelineRangeSelection selection{preset, std::nullopt, std::nullopt};
    TimelineSnapshot snapshot;
    for (auto _ : state) {
        TimelineHistoryArchive archive(folder.timelineFile);
        snapshot = archive.query(selection, kNow, QTimeZone("Europe/Berlin"));
        if (snapshot.storageError) state.SkipWithError("storage error");
        benchmark::DoNotOptimize(snapshot);
    }
    count(state, snapshot);
}

// The year-long query on a new archive: the peak while it runs, and what the archive keeps after.
void queryPeakMemory(benchmark::State& state) {
    Fixture& folder = fixture(365);
    const TimelineRangeSelection year{TimelineRangePreset::days365, std::nullopt, std::nullopt};
    double before = 0;
    double peak = 0;
    double after = 0;
    for (auto _ : state) {
        TimelineHistoryArchive archive(folder.timelineFile);
        before = residentMB();
        peak = peakResidentMB([&] { benchmark::DoNotOptimize(archive.query(year, kNow, QTimeZone("Europe/Berlin"))); });
        after = residentMB();
    }
    state.counters["rss_before_MB"] = before;
    state.counters["peak_MB"] = peak;
    state.counters["peak_growth_MB"] = peak - before;
    state.counters["kept_MB"] = after - before;
}

// In a fresh process: the query of `preset` over the archive of `timelineFile`, on one CPU. Prints
// the query's wall and CPU milliseconds (the archive opened, the time zone looked up, the query
// answered), the buckets, whether storage failed and the process's peak resident KB. Cold: the
// folder's files are dropped from the page cache first, or with VANTORIX_BENCH_DROP_CACHES=1 (root)
// every cache of the machine.
int freshQuery(int argc, char** argv) {
    if (argc < 5) return 2;
    // As in the app: Qt and the live machine's sources (which set the allocator up) come first.
    QCoreApplication app(argc, argv);
    (void)platform::livePlatform();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ::sched_setaffinity(0, sizeof one, &one);
            break;
        }
    }
    const QString timelineFile = QString::fromLocal8Bit(argv[2]);
    const auto preset = fromRawTimelineRangePreset(QString::fromLocal8Bit(argv[3]));
    if (!preset) return 2;
    if (std::string_view(argv[4]) == "cold" && qEnvironmentVariableIntValue("VANTORIX_BENCH_DROP_CACHES") == 1) {
        // Every cache of the machine, the folder's names and inodes too (root only).
        ::sync();
        QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
        if (!control.open(QIODevice::WriteOnly) || control.write("3\n") != 2) return 3;
    } else if (std::string_view(argv[4]) == "cold") {
        const QDir folder(*HistoryArchiveFiles::directoryFor(timelineFile));
        for (const QString& name : folder.entryList(QDir::Files)) {
            const int fd = ::open(QFile::encodeName(folder.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    timespec cpuStart{}, cpuEnd{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
    const auto start = std::chrono::steady_clock::now();
    TimelineHistoryArchive archive(timelineFile);
    const TimelineSnapshot snapshot =
        archive.query(TimelineRangeSelection{*preset, std::nullopt, std::nullopt}, kNow, QTimeZone("Europe/Berlin"));
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    const double cpu = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) * 1e3 +
                       static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e6;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %.3f %zu %d %ld\n", wall, cpu, snapshot.buckets.size(), snapshot.storageError ? 1 : 0,
                usage.ru_maxrss);
    return 0;
}

void freshProcess(benchmark::State& state, int archiveDays, TimelineRangePreset preset, bool cold) {
    Fixture& folder = fixture(archiveDays);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return state.SkipWithError("no /proc/self/exe");
    self[n] = '\0';
    const QByteArray file = QFile::encodeName(folder.timelineFile);
    const QByteArray presetName = rawValue(preset).toLatin1();
    double wall = 0, cpu = 0, buckets = 0, peak = 0;
    for (auto _ : state) {
        int out[2];
        if (::pipe(out) != 0) return state.SkipWithError("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char freshArg[] = "--fresh-query";
        char coldArg[] = "cold";
        char warmArg[] = "warm";
        char* args[] = {self, freshArg, const_cast<char*>(file.constData()), const_cast<char*>(presetName.constData()),
                        cold ? coldArg : warmArg, nullptr};
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, self, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char line[256] = {};
        size_t got = 0;
        for (ssize_t r; got < sizeof line - 1 && (r = ::read(out[0], line + got, sizeof line - 1 - got)) > 0;)
            got += static_cast<size_t>(r);
        ::close(out[0]);
        int status = 0;
        if (spawned == 0) ::waitpid(child, &status, 0);
        double ms = 0, cpuMs = 0;
        size_t count = 0;
        int error = 1;
        long peakKB = 0;
        if (spawned != 0 || std::sscanf(line, "%lf %lf %zu %d %ld", &ms, &cpuMs, &count, &error, &peakKB) != 5 || error)
            return state.SkipWithError("the fresh query failed");
        peak = std::max(peak, static_cast<double>(peakKB) / 1024);
        state.SetIterationTime(ms / 1000);
        wall += ms;
        cpu += cpuMs;
        buckets = static_cast<double>(count);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms_query"] = wall / iterations;
    state.counters["ms_cpu"] = cpu / iterations;
    state.counters["buckets"] = buckets;
    // Of the whole process, Qt's start included.
    state.counters["peak_MB"] = peak;
}

}  // namespace

// Queries use helper threads: CPU is the whole process's, time the wall clock's.
#define QUERY_BENCH(fn, name, ...) \
    BENCHMARK_CAPTURE(fn, name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()

BENCHMARK(saveOneMinute)->Unit(benchmark::kMillisecond);
QUERY_BENCH(query, days30_hours24, 30, TimelineRangePreset::hours24);
QUERY_BENCH(query, days30_all, 30, TimelineRangePreset::all);
QUERY_BENCH(query, days365_hours24, 365, TimelineRangePreset::hours24);
QUERY_BENCH(query, days365_days7, 365, TimelineRangePreset::days7);
QUERY_BENCH(query, days365_days30, 365, TimelineRangePreset::days30);
QUERY_BENCH(query, days365_days365, 365, TimelineRangePreset::days365);
QUERY_BENCH(query, days365_all, 365, TimelineRangePreset::all);
BENCHMARK(queryPeakMemory)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
QUERY_BENCH(query, years10_hours24, 3650, TimelineRangePreset::hours24);
QUERY_BENCH(query, years10_all, 3650, TimelineRangePreset::all);
QUERY_BENCH(queryFirst, days365_hours24, 365, TimelineRangePreset::hours24);
QUERY_BENCH(queryFirst, days365_days365, 365, TimelineRangePreset::days365);
QUERY_BENCH(queryFirst, years10_all, 3650, TimelineRangePreset::all);
// One fresh process per iteration; its query timed inside it.
#define FRESH_BENCH(name, ...) \
    BENCHMARK_CAPTURE(freshProcess, name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7)
FRESH_BENCH(days365_days365, 365, TimelineRangePreset::days365, false);
FRESH_BENCH(years10_all, 3650, TimelineRangePreset::all, false);
FRESH_BENCH(days365_days365_cold, 365, TimelineRangePreset::days365, true);
FRESH_BENCH(years10_all_cold, 3650, TimelineRangePreset::all, true);

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--fresh-query") return freshQuery(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
